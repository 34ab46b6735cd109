/*
 * Joins the compiled-in platform names into a key, and checks a key's form in one left-to-right
 * pass.
 */
#include "update/platform_key.hpp"

namespace morvella::update {

std::string build_platform_key(std::string_view bundle_kind) {
  std::string key = std::string(kOperatingSystem) + "-" + std::string(kArchitecture);
  if (!bundle_kind.empty()) key += "-" + std::string(bundle_kind);
  return key;
}

bool is_platform_key(std::string_view key) {
  int parts = 1;
  bool part_empty = true;
  for (char c : key) {
    if (c == '-') {
      if (part_empty) return false;
      ++parts;
      part_empty = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      part_empty = false;
    } else {
      return false;
    }
  }
  // The last part has no dash after it, so "linux-" fails here, as does "linux" with its single
  // part.
  return !part_empty && parts >= 2 && parts <= 3;
}

}  // namespace morvella::update
