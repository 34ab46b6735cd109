#pragma once
// The one list of HTTP headers used everywhere (scheme requests and responses, calls from the
// page, outbound requests): names compare without regard to ASCII case, a name may repeat, and
// the order of arrival is kept.
//
//   HeaderList headers{{"Content-Type", "text/plain"}};
//   headers.append("X-Extra", "1");
//   const std::string* type = headers.find("content-type");   // "text/plain"
//   headers.set("X-Extra", "2");                               // replaces every X-Extra

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvella {

// ASCII letters compared without case; every other byte exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b);

class HeaderList {
 public:
  using Entry = std::pair<std::string, std::string>;
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  HeaderList() = default;
  HeaderList(std::initializer_list<Entry> entries) : entries_(entries) {}

  void append(std::string name, std::string value);
  void emplace_back(std::string name, std::string value) {
    append(std::move(name), std::move(value));
  }
  void push_back(Entry entry) { entries_.push_back(std::move(entry)); }
  void reserve(std::size_t count) { entries_.reserve(count); }
  iterator erase(const_iterator at) { return entries_.erase(at); }
  // Replaces every header of that name with one entry (at the place of the first one).
  void set(std::string_view name, std::string value);
  void remove(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The first value of that name, or null.
  const std::string* find(std::string_view name) const;
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const HeaderList& a, const HeaderList& b) = default;

 private:
  std::vector<Entry> entries_;
};

}  // namespace morvella
