#pragma once
// Host objects that the page names by a random 32-bit rid: an available update, an image, a menu
// item. A `HandleTable` keeps a shared reference to each until the rid is closed or the table is
// cleared at exit. `HandleTables` holds the three kinds: one per web view, one per window and
// one for the application.
//
//   class Image : public Resource { public: std::string_view type_name() const override {…} };
//   std::uint32_t rid = tables.webview("main").add(std::make_shared<Image>(…));
//   Result<std::shared_ptr<Image>> image = tables.webview("main").get<Image>(rid);
//   Status closed = tables.close("main", "main", rid);   // web view, then window, then app

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/mutex.hpp"
#include "support/result.hpp"

namespace morvella::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
  // Runs when the page closes the rid. For every object of this program closing only releases
  // the table's reference, which the table does itself.
  virtual void close() {}
};

// "The resource id {rid} is invalid."
Error invalid_resource(std::uint32_t rid);

class HandleTable {
 public:
  // Stores `object` under a fresh rid drawn from the system's entropy source, never one that is
  // already in this table. Stops the process with "failed to get random bytes" when the entropy
  // source fails.
  std::uint32_t add(std::shared_ptr<Resource> object);

  // The object under `rid` when it is a T.
  template <class T>
  Result<std::shared_ptr<T>> get(std::uint32_t rid) const {
    auto typed = std::dynamic_pointer_cast<T>(find(rid));
    if (!typed) return invalid_resource(rid);
    return typed;
  }

  // Removes the entry and runs its close action.
  Status close(std::uint32_t rid);
  // Removes every entry without running close actions (the application is exiting).
  void clear();
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::uint32_t rid) const;

  mutable Mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> entries_ GUARDED_BY(mutex_);
};

class HandleTables {
 public:
  HandleTable& application() { return application_; }
  // The table of a window or a web view, made on first use.
  HandleTable& window(std::string_view label);
  HandleTable& webview(std::string_view label);

  // `plugin:resources|close`: the web view's table, then its window's, then the application's;
  // the last failure is the answer.
  Status close(std::string_view webview_label, std::string_view window_label, std::uint32_t rid);

  // The clear at exit: the application's table first, then each window's, then each web view's.
  void clear();

 private:
  static HandleTable& table_of(
      std::map<std::string, std::unique_ptr<HandleTable>, std::less<>>& map,
      std::string_view label);

  HandleTable application_;
  // Each table has its own lock; this one is never held while a table's is taken.
  Mutex mutex_;
  std::map<std::string, std::unique_ptr<HandleTable>, std::less<>> windows_ GUARDED_BY(mutex_);
  std::map<std::string, std::unique_ptr<HandleTable>, std::less<>> webviews_ GUARDED_BY(mutex_);
};

}  // namespace morvella::bridge
