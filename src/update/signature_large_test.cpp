// A 1 GiB archive: signed by the `minisign` tool from a sparse file and verified in place, once
// from one contiguous buffer (as a download holds it) and once fed piece by piece.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "support/base64.hpp"
#include "update/signature.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::update {
namespace {

constexpr std::size_t kSize = std::size_t{1} << 30;
constexpr std::string_view kHead = "head of a large archive";
constexpr std::string_view kTail = "tail of a large archive";

// Zero bytes with a text at the start and at the end. An anonymous mapping reads its untouched
// pages as zeros without backing them, so the buffer costs two pages of memory.
class LargeArchive {
 public:
  LargeArchive() {
    void* map = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return;
    data_ = static_cast<char*>(map);
    std::memcpy(data_, kHead.data(), kHead.size());
    std::memcpy(data_ + kSize - kTail.size(), kTail.data(), kTail.size());
  }
  ~LargeArchive() {
    if (data_ != nullptr) munmap(data_, kSize);
  }
  std::string_view bytes() const { return {data_, data_ == nullptr ? 0 : kSize}; }

  // The same bytes as a sparse file, for the signing tool.
  static bool write_sparse(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kHead.data(), static_cast<std::streamsize>(kHead.size()));
    out.seekp(static_cast<std::streamoff>(kSize - kTail.size()));
    out.write(kTail.data(), static_cast<std::streamsize>(kTail.size()));
    return static_cast<bool>(out);
  }

 private:
  char* data_ = nullptr;
};

TEST(SignatureLarge, OneGibibyteArchiveSignedByMinisign) {
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::minisign_generate(dir.path()));
  const std::string path = dir.file("large.tar.gz");
  ASSERT_TRUE(LargeArchive::write_sparse(path));
  auto file = testing::minisign_sign(dir.path(), path, /*legacy=*/false);
  ASSERT_TRUE(file) << file.error().message;
  const std::string signature = base64_encode(*file);
  const std::string key = base64_encode(testing::read_file(dir.file("minisign.pub")));

  LargeArchive archive;
  ASSERT_EQ(archive.bytes().size(), kSize);
  const Status whole = verify_update_signature(archive.bytes(), signature, key);
  EXPECT_TRUE(whole) << whole.error().message;

  auto check = SignatureCheck::prepare(signature, key);
  ASSERT_TRUE(check);
  constexpr std::size_t kPiece = 8 << 20;
  for (std::size_t at = 0; at < kSize; at += kPiece)
    check->update(archive.bytes().substr(at, kPiece));
  const Status streamed = check->finish();
  EXPECT_TRUE(streamed) << streamed.error().message;

  // One byte less is other data.
  const Status shorter =
      verify_update_signature(archive.bytes().substr(0, kSize - 1), signature, key);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().message, "The signature verification failed");
}

}  // namespace
}  // namespace morvella::update
