/*
 * Reads and writes whole files in binary mode, so NUL bytes and newlines pass through unchanged.
 */
#include "support/testing/file_io.hpp"

#include <fstream>
#include <iterator>

namespace morvella::testing {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace morvella::testing
