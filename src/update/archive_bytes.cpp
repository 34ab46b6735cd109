#include "update/archive_bytes.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace morvella::update {
namespace {

// The first block: a few network chunks.
constexpr std::size_t kFirstCapacity = 256 * 1024;

}  // namespace

// The pages of a grown block are mapped in one call rather than one fault per page as the
// copies first touch them (many thousands for an archive of tens of megabytes). Only a hint:
// where the call is refused the pages fault in as usual.
void ArchiveBytes::prefault(std::size_t from) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data_.get());
  const std::uintptr_t first = (begin + from + page - 1) / page * page;
  const std::uintptr_t last = (begin + capacity_) / page * page;
  if (last > first) {
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
  }
#else
  (void)from;
#endif
}

bool ArchiveBytes::append(std::string_view chunk) {
  if (chunk.empty()) return true;
  const std::size_t needed = size_ + chunk.size();
  if (needed > capacity_) {
    const std::size_t capacity = std::max({needed, capacity_ * 2, kFirstCapacity});
    void* grown = std::realloc(data_.get(), capacity);
    if (grown == nullptr) return false;
    (void)data_.release();
    data_.reset(static_cast<std::uint8_t*>(grown));
    const std::size_t old_capacity = capacity_;
    capacity_ = capacity;
    prefault(old_capacity);
  }
  std::memcpy(data_.get() + size_, chunk.data(), chunk.size());
  size_ = needed;
  return true;
}

}  // namespace morvella::update
