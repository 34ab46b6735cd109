#pragma once
// Whole files for tests: what a check reads back or a fixture lays down. A file that cannot be
// read reads as empty; the comparison that follows names the fault.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvella::testing {

std::string read_file(const std::filesystem::path& path);
// Creates or truncates the file; returns whether every byte was written.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvella::testing
