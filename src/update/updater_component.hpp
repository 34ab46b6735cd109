#pragma once
// The "updater" component. It reads its entry of the component settings once, at
// initialisation; a bad entry stops start-up with the settings reader's text. Its four commands
// are the page's only way to drive an update:
//
//   check                 {headers?, timeout?, proxy?, target?, allowDowngrades?}
//                         → null, or {"rid","currentVersion","version","date","body","rawJson"}
//   download              {rid, onEvent, headers?, timeout?}  → rid of the downloaded archive
//   install               {updateRid, bytesRid}               → null
//   download_and_install  {rid, onEvent, headers?, timeout?}  → null
//
// An offered update (`PendingUpdate`) and a verified archive (`DownloadedArchive`) live in the
// calling web view's handle table; a failed command leaves the table as it was. Each command is
// prepared at once (arguments read, the objects it names taken hold of); its work runs on the
// shell's task runtime and answers from the worker.
//
//   auto updater = std::make_shared<UpdaterComponent>(bridge.handles(), [&bridge](auto& label) {
//     return bridge.channel_sink(label);
//   });

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/page_channel.hpp"
#include "bridge/resources/handle_table.hpp"
#include "command/component.hpp"
#include "native/privileged_runner.hpp"
#include "update/archive_bytes.hpp"
#include "update/manifest.hpp"
#include "update/updater_settings.hpp"

namespace morvella::update {

// An offered update as the check found it, with what download and installation need. Never
// changed: downloads work on a copy.
class PendingUpdate : public bridge::Resource {
 public:
  explicit PendingUpdate(UpdateOffer offer) : offer_(std::move(offer)) {}
  const UpdateOffer& offer() const { return offer_; }

 private:
  const UpdateOffer offer_;
};

// The verified bytes of a downloaded archive.
class DownloadedArchive : public bridge::Resource {
 public:
  explicit DownloadedArchive(ArchiveBytes bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> bytes() const { return bytes_.bytes(); }

 private:
  const ArchiveBytes bytes_;
};

// "2025-06-01T10:00:00+05:30" as the check answers it, or "Failed to format date".
Result<std::string> summary_date(const OffsetDateTime& date);

// Installs `archive` at `target`; `signature` is the text the manifest carried for it, which the
// privileged route checks again, and `older` says that route is the one for older releases
// (installer.hpp).
using InstallFunction =
    std::function<Status(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
                         native::PrivilegedRunner& runner, std::string_view signature, bool older)>;

class UpdaterComponent : public command::Component {
 public:
  // Where the commands keep their objects and send progress: the bridge's handle tables and
  // the channel sink of a web view. Both must outlive the task runtime's workers.
  using ChannelSinks = std::function<bridge::ChannelSink(const std::string& webview_label)>;
  UpdaterComponent(bridge::HandleTables& tables, ChannelSinks sinks);

  // The settings read at initialisation; empty before.
  const std::optional<UpdaterSettings>& settings() const { return settings_; }

  // For test variants only: installs go to this directory instead of the running executable's
  // location, and `install` replaces the installer.
  void set_install_location(std::filesystem::path location) {
    install_location_ = std::move(location);
  }
  void set_installer(InstallFunction install) { install_ = std::move(install); }

 protected:
  Status setup(window::Shell& shell, const json::Value& entry) override;

 private:
  Result<command::Work> check(const command::CommandCall& call);
  Result<command::Work> download(const command::CommandCall& call, bool then_install);
  Result<command::Work> install(const command::CommandCall& call);
  Status install_bytes(std::span<const std::uint8_t> bytes, const UpdateOffer& offer);

  std::optional<UpdaterSettings> settings_;
  bridge::HandleTables& tables_;
  ChannelSinks sinks_;
  std::optional<std::filesystem::path> install_location_;
  InstallFunction install_;
};

}  // namespace morvella::update
