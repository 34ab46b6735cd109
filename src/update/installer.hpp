#pragma once
// Installs a verified update archive (gzip + tar) over the application at `target`.

#include <cstdint>
#include <filesystem>
#include <span>

#include "native/privileged_runner.hpp"
#include "support/result.hpp"

namespace morvella::update {

Status install_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& target,
                       native::PrivilegedRunner& runner);

}  // namespace morvella::update
