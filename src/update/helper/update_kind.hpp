#pragma once
// What kind of update a block of bytes is: a Debian package (an ar archive whose first member is
// "debian-binary") or, for everything else, the gzip-compressed tar archive of an application
// folder. The updater and the install helper both tell them apart this way, so the request on
// the helper's input needs no field of its own for it.

#include <cstdint>
#include <span>
#include <string_view>

namespace morvella::update::helper {

inline bool is_debian_package(std::span<const std::uint8_t> update) {
  constexpr std::string_view kStart = "!<arch>\ndebian-binary";
  if (update.size() < kStart.size()) return false;
  return std::string_view(reinterpret_cast<const char*>(update.data()), kStart.size()) == kStart;
}

}  // namespace morvella::update::helper
