#include "command/component.hpp"

#include <algorithm>

namespace morvella::command {

Status Component::initialise(window::Shell& shell, const json::Value& settings) {
  shell_ = &shell;
  if (set_up_) return {};
  auto status = setup(shell, settings);
  if (status) set_up_ = true;
  return status;
}

void ComponentStore::add(ComponentPtr component) {
  std::lock_guard lock(mutex_);
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [&](const ComponentPtr& existing) {
                                     return existing->name() == component->name();
                                   }),
                    components_.end());
  components_.push_back(std::move(component));
}

std::vector<ComponentPtr> ComponentStore::snapshot() const {
  std::lock_guard lock(mutex_);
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

}  // namespace morvella::command
