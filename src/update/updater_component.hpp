#pragma once
// The "updater" component. It reads its entry of the component settings once, at
// initialisation; a bad entry stops start-up with the settings reader's text. Its commands
// (check, download, install, download_and_install) are the page's way to drive an update.

#include <optional>

#include "command/component.hpp"
#include "update/updater_settings.hpp"

namespace morvella::update {

class UpdaterComponent : public command::Component {
 public:
  UpdaterComponent() : Component("updater") {}

  // The settings read at initialisation; empty before.
  const std::optional<UpdaterSettings>& settings() const { return settings_; }

 protected:
  Status setup(window::Shell& shell, const json::Value& entry) override;

 private:
  std::optional<UpdaterSettings> settings_;
};

}  // namespace morvella::update
