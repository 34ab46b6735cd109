#include "update/archive_bytes.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace morvella::update {
namespace {

// The size of a huge page, and the alignment that lets the system use them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Memory is made writable this much at a time (a handful of calls for tens of megabytes). It is
// taken only as pages are touched: by the appends, or ahead of them by `map_ahead`.
constexpr std::size_t kCommitStep = std::size_t{16} << 20;

std::size_t round_up(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

void ReservationUnmap::operator()(std::uint8_t* data) const {
  const auto aligned = reinterpret_cast<std::uintptr_t>(data);
  (void)::munmap(reinterpret_cast<void*>(aligned - offset), length);
}

// Address space for the limit, aligned to a huge page and taking no memory: PROT_NONE is charged
// to nobody, whatever the system's overcommit policy. Pages become writable as bytes arrive.
// Huge pages are asked for because on a virtual machine each small page first touched cost
// 6-12 us, so that filling 64 MiB of fresh small pages took 150-300 ms where huge pages took
// under 20 ms (the system may refuse: that is only slower).
bool ArchiveBytes::reserve() {
  const std::size_t usable = round_up(limit_, kHugePage);
  const std::size_t length = usable + kHugePage;
  void* base =
      ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) return false;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t aligned = round_up(start, kHugePage);
  data_ = std::unique_ptr<std::uint8_t, ReservationUnmap>(
      reinterpret_cast<std::uint8_t*>(aligned), ReservationUnmap{length, aligned - start});
#ifdef MADV_HUGEPAGE
  (void)::madvise(reinterpret_cast<void*>(aligned), usable, MADV_HUGEPAGE);
#endif
  return true;
}

bool ArchiveBytes::commit(std::size_t needed) {
  const std::size_t usable = round_up(limit_, kHugePage);
  const std::size_t target =
      std::min(usable, round_up(std::max(needed, committed_ + kCommitStep), kHugePage));
  std::uint8_t* from = data_.get() + committed_;
  if (::mprotect(from, target - committed_, PROT_READ | PROT_WRITE) != 0) return false;
  committed_ = target;
  return true;
}

void ArchiveBytes::map_ahead(std::size_t from, std::size_t length) const {
#ifdef MADV_POPULATE_WRITE
  const std::size_t usable = round_up(limit_, kHugePage);
  if (!data_ || from >= usable) return;
  const std::size_t begin = from / kHugePage * kHugePage;
  const std::size_t end = std::min(usable, from + length);
  // Pages not yet writable end the call early; those before them are mapped.
  (void)::madvise(data_.get() + begin, end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)length;
#endif
}

bool ArchiveBytes::append(std::string_view chunk) {
  if (chunk.empty()) return true;
  if (chunk.size() > limit_ - size_) return false;
  const std::size_t needed = size_ + chunk.size();
  if (!data_ && !reserve()) return false;
  if (needed > committed_ && !commit(needed)) return false;
  std::memcpy(data_.get() + size_, chunk.data(), chunk.size());
  size_ = needed;
  return true;
}

}  // namespace morvella::update
