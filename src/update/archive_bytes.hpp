#pragma once
// The bytes of a downloaded archive, grown as chunks arrive. The size is never known in advance
// (a server's Content-Length is only reported), so the buffer reserves address space for the
// largest archive it may hold and takes memory for it only as the bytes arrive: nothing is ever
// copied to grow it, and the bytes already appended stay where they are, so another thread may
// read them while more arrive.
//
//   ArchiveBytes bytes;             // or ArchiveBytes(limit)
//   if (!bytes.append(chunk)) …     // false past the limit or when memory runs out; nothing is
//                                   // appended then
//   verify(bytes.view()); install(bytes.bytes());

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "update/updater_settings.hpp"

namespace morvella::update {

// Unmaps the whole reservation of an `ArchiveBytes`, which starts `offset` bytes before its
// aligned data.
struct ReservationUnmap {
  std::size_t length = 0;
  std::size_t offset = 0;
  void operator()(std::uint8_t* data) const;
};

class ArchiveBytes {
 public:
  // Holds at most `limit` bytes; no memory is taken before the first append.
  explicit ArchiveBytes(std::size_t limit = kMaxArchiveBytes) : limit_(limit) {}

  [[nodiscard]] bool append(std::string_view chunk);

  // Maps the pages of the `length` bytes from offset `from` (those already writable), so that
  // the appends there find them ready: clearing fresh pages was a third of the time of the
  // thread that reads a download. Safe from another thread while bytes are appended, once the
  // first append has been made; only a hint.
  void map_ahead(std::size_t from, std::size_t length) const;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

 private:
  bool reserve();
  bool commit(std::size_t needed);

  std::unique_ptr<std::uint8_t, ReservationUnmap> data_;
  std::size_t limit_ = 0;
  std::size_t size_ = 0;
  std::size_t committed_ = 0;  // the bytes from the start that may be written
};

}  // namespace morvella::update
