/*
 * Builds command answers, looks up request headers, runs each component's one-time setup and keeps
 * the ordered list of components. The store guards its list with a mutex and hands out copies, so
 * callers can walk the components without holding the lock.
 */
#include "window/component.hpp"

#include <strings.h>

#include <algorithm>

#include "support/json.hpp"

namespace morvella::window {

CommandResponse CommandResponse::success(const nlohmann::json& value) {
  CommandResponse response = json_text(json::write_compact(value));
  // Text given to json_text directly keeps this flag false, because nothing has checked it.
  response.well_formed = true;
  return response;
}

CommandResponse CommandResponse::json_text(std::string text) {
  CommandResponse response;
  response.json = std::move(text);
  return response;
}

CommandResponse CommandResponse::raw(std::vector<uint8_t> bytes) {
  CommandResponse response;
  response.kind = Kind::bytes;
  response.bytes = std::move(bytes);
  return response;
}

CommandResponse CommandResponse::error(std::string_view text) {
  CommandResponse response;
  response.kind = Kind::failure;
  response.json = json::quote(text);
  response.well_formed = true;
  return response;
}

CommandResponse CommandResponse::from(Result<nlohmann::json> result) {
  if (!result) return error(result.error().message);
  return success(*result);
}

const std::string* CommandCall::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal lengths are required first: strncasecmp alone would let "X-Tok" match "X-Token".
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return &value;
    }
  }
  return nullptr;
}

Status Component::initialise(Shell& shell, const nlohmann::json& settings) {
  shell_ = &shell;
  if (set_up_) return {};
  auto status = setup(shell, settings);
  // Set only on success, so after a failed setup the next call tries again, though the shell is
  // already recorded.
  if (status) set_up_ = true;
  return status;
}

void ComponentStore::add(ComponentPtr component) {
  std::lock_guard lock(mutex_);
  // A replacement loses its old place: adding a new "a" to a, b, c gives b, c, a.
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [&](const ComponentPtr& existing) {
                                     return existing->name() == component->name();
                                   }),
                    components_.end());
  components_.push_back(std::move(component));
}

std::vector<ComponentPtr> ComponentStore::snapshot() const {
  std::lock_guard lock(mutex_);
  // The copied shared pointers keep a component alive for the caller even if it is replaced
  // meanwhile.
  return components_;
}

std::vector<std::string> ComponentStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& component : components_) names.push_back(component->name());
  return names;
}

ComponentPtr ComponentStore::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  for (const auto& component : components_) {
    if (component->name() == name) return component;
  }
  return nullptr;
}

}  // namespace morvella::window
