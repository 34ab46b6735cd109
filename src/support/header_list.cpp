/*
 * Keeps headers as a flat vector of name and value pairs and answers each lookup by a linear scan
 * with equals_ignoring_case(), so arrival order and repeated names need no extra bookkeeping.
 * Appending does not look for an existing name, whereas set() leaves exactly one entry. The
 * lookups hand out pointers or views into the stored strings, which stay good only while the list
 * is unchanged.
 */
#include "support/header_list.hpp"

#include <algorithm>

namespace morvella {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded, so the locale plays no part.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void HeaderList::append(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void HeaderList::set(std::string_view name, std::string value) {
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return equals_ignoring_case(e.first, name); });
  if (first == entries_.end()) {
    entries_.emplace_back(std::string(name), std::move(value));
    return;
  }
  first->second = std::move(value);
  // Starts after the kept entry: with names A, B, a, setting "a" rewrites the first value, keeps
  // the spelling "A" and drops the third entry.
  entries_.erase(
      std::remove_if(first + 1, entries_.end(),
                     [&](const Entry& e) { return equals_ignoring_case(e.first, name); }),
      entries_.end());
}

void HeaderList::remove(std::string_view name) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return equals_ignoring_case(e.first, name); }),
      entries_.end());
}

const std::string* HeaderList::find(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (equals_ignoring_case(n, name)) return &v;
  }
  return nullptr;
}

std::optional<std::string_view> HeaderList::get(std::string_view name) const {
  if (const std::string* value = find(name)) return std::string_view(*value);
  return std::nullopt;
}

std::vector<std::string_view> HeaderList::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [n, v] : entries_) {
    if (equals_ignoring_case(n, name)) values.emplace_back(v);
  }
  return values;
}

}  // namespace morvella
