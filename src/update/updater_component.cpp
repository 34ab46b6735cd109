#include "update/updater_component.hpp"

namespace morvella::update {

Status UpdaterComponent::setup(window::Shell& /*shell*/, const json::Value& entry) {
  auto settings = read_updater_settings(entry);
  if (!settings) return std::move(settings).error();
  settings_ = std::move(*settings);
  return {};
}

}  // namespace morvella::update
