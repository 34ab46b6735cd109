#pragma once
// The bytes of a downloaded archive, grown as chunks arrive. The size is never known in advance
// (a server's Content-Length is only reported), so the buffer grows by doubling; large blocks
// grow by remapping their pages (realloc), so the bytes already received are not copied again.
//
//   ArchiveBytes bytes;
//   if (!bytes.append(chunk)) …     // false when memory runs out; nothing is appended then
//   verify(bytes.view()); install(bytes.bytes());

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace morvella::update {

class ArchiveBytes {
 public:
  ArchiveBytes() = default;

  [[nodiscard]] bool append(std::string_view chunk);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

 private:
  void prefault(std::size_t from);

  struct Free {
    void operator()(std::uint8_t* data) const { std::free(data); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace morvella::update
