#include "update/installer.hpp"

namespace morvella::update {

Status install_archive(std::span<const std::uint8_t>, const std::filesystem::path&,
                       native::PrivilegedRunner&) {
  return fail("installation is not built yet");
}

}  // namespace morvella::update
