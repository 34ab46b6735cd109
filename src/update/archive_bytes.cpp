#include "update/archive_bytes.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace morvella::update {
namespace {

// The first block: a few network chunks.
constexpr std::size_t kFirstCapacity = 256 * 1024;

}  // namespace

void ArchiveBytes::append(std::string_view chunk) {
  if (chunk.empty()) return;
  const std::size_t needed = size_ + chunk.size();
  if (needed > capacity_) {
    const std::size_t capacity = std::max({needed, capacity_ * 2, kFirstCapacity});
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) throw std::bad_alloc();
    (void)data_.release();
    data_.reset(static_cast<std::uint8_t*>(grown));
    capacity_ = capacity;
  }
  std::memcpy(data_.get() + size_, chunk.data(), chunk.size());
  size_ = needed;
}

}  // namespace morvella::update
