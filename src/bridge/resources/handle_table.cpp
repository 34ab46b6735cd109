/*
 * Keeps shared objects in maps under random rids, and makes a map for each window or web view
 * label on demand. Locks cover only the map work: objects are closed or released after the table's
 * lock is dropped, because their code may come back to the tables. Label entries are never
 * removed, so a returned table reference lasts as long as its HandleTables.
 */
#include "bridge/resources/handle_table.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace morvella::bridge {
namespace {

std::uint32_t random_rid() {
  std::uint32_t rid = 0;
  if (getentropy(&rid, sizeof rid) != 0) {
    std::fputs("failed to get random bytes\n", stderr);
    std::abort();
  }
  return rid;
}

}  // namespace

Error invalid_resource(std::uint32_t rid) {
  return fail("The resource id " + std::to_string(rid) + " is invalid.");
}

std::uint32_t HandleTable::add(std::shared_ptr<Resource> object) {
  MutexLock lock(mutex_);
  // Drawing, checking and inserting share one lock, so no other thread can take the rid in
  // between.
  std::uint32_t rid = random_rid();
  while (entries_.contains(rid)) rid = random_rid();
  entries_.emplace(rid, std::move(object));
  return rid;
}

// The caller gets its own reference, so the object survives a close that follows the unlock. Null
// means an unknown rid.
std::shared_ptr<Resource> HandleTable::find(std::uint32_t rid) const {
  MutexLock lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

Status HandleTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> object;
  {
    MutexLock lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return invalid_resource(rid);
    // Taking the object out with its entry means that of two concurrent closes only one finds it
    // and runs its close action.
    object = std::move(it->second);
    entries_.erase(it);
  }
  object->close();  // outside the lock: a close action may use the table
  return {};
}

void HandleTable::clear() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> released;
  {
    MutexLock lock(mutex_);
    released.swap(entries_);
  }
  // The objects are released here, after the lock: a destructor may reach for a table.
}

std::size_t HandleTable::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

// The caller must hold the mutex that guards `map`. The table sits behind a pointer, so its
// address stays valid after the unlock.
HandleTable& HandleTables::table_of(
    std::map<std::string, std::unique_ptr<HandleTable>, std::less<>>& map, std::string_view label) {
  auto it = map.find(label);
  if (it == map.end()) {
    it = map.emplace(std::string(label), std::make_unique<HandleTable>()).first;
  }
  return *it->second;
}

HandleTable& HandleTables::window(std::string_view label) {
  MutexLock lock(mutex_);
  return table_of(windows_, label);
}

HandleTable& HandleTables::webview(std::string_view label) {
  MutexLock lock(mutex_);
  return table_of(webviews_, label);
}

Status HandleTables::close(std::string_view webview_label, std::string_view window_label,
                           std::uint32_t rid) {
  // Rids are unique only within one table, so if two tables share one, this order decides which
  // object closes.
  if (webview(webview_label).close(rid)) return {};
  if (window(window_label).close(rid)) return {};
  return application_.close(rid);
}

void HandleTables::clear() {
  application_.clear();
  // Pointers are gathered under the lock and cleared after it, since a released object's
  // destructor may ask for a table and need the same mutex.
  std::vector<HandleTable*> windows;
  std::vector<HandleTable*> webviews;
  {
    MutexLock lock(mutex_);
    for (auto& [label, table] : windows_) windows.push_back(table.get());
    for (auto& [label, table] : webviews_) webviews.push_back(table.get());
  }
  for (HandleTable* table : windows) table->clear();
  for (HandleTable* table : webviews) table->clear();
}

}  // namespace morvella::bridge
