#include "platform/http/http_types.hpp"

#include <algorithm>

namespace morvella::http {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

void HttpHeaders::append(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string_view name, std::string value) {
  auto first = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& e) { return equals_ignoring_case(e.first, name); });
  if (first == entries_.end()) {
    entries_.emplace_back(std::string(name), std::move(value));
    return;
  }
  first->second = std::move(value);
  entries_.erase(
      std::remove_if(first + 1, entries_.end(),
                     [&](const Entry& e) { return equals_ignoring_case(e.first, name); }),
      entries_.end());
}

void HttpHeaders::remove(std::string_view name) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return equals_ignoring_case(e.first, name); }),
      entries_.end());
}

bool HttpHeaders::contains(std::string_view name) const { return get(name).has_value(); }

std::optional<std::string_view> HttpHeaders::get(std::string_view name) const {
  for (const auto& [n, v] : entries_) {
    if (equals_ignoring_case(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> HttpHeaders::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [n, v] : entries_) {
    if (equals_ignoring_case(n, name)) values.emplace_back(v);
  }
  return values;
}

std::string_view kind_text(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::Builder:
      return "builder error";
    case TransportErrorKind::Request:
      return "error sending request";
    case TransportErrorKind::Redirect:
      return "error following redirect";
    case TransportErrorKind::Body:
      return "request or response body error";
    case TransportErrorKind::Decode:
      return "error decoding response body";
  }
  return "error sending request";
}

std::string TransportError::text() const {
  std::string out(kind_text(kind));
  if (url) out += " for url (" + *url + ")";
  return out;
}

}  // namespace morvella::http
