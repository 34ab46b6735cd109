// The request the updater writes and the install helper reads: what one side writes the other
// reads back whole, and every malformed request is refused with a text naming its fault.

#include "update/helper/helper_input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace morvella::update::helper {
namespace {

// Reads a request from a pipe that a thread fills with `pieces`, then closes.
Result<HelperRequest> read_through_pipe(const std::vector<std::span<const std::uint8_t>>& pieces) {
  int ends[2];
  if (::pipe(ends) != 0) return fail("pipe");
  std::thread writer([&] {
    for (auto piece : pieces) {
      while (!piece.empty()) {
        const ssize_t n = ::write(ends[1], piece.data(), piece.size());
        if (n <= 0) break;
        piece = piece.subspan(static_cast<std::size_t>(n));
      }
    }
    ::close(ends[1]);
  });
  os::Fd read_end(ends[0]);
  auto request = read_helper_request(read_end);
  read_end.reset();  // a reader that stops early lets the writer fail instead of block
  writer.join();
  return request;
}

Result<HelperRequest> read_text(const std::string& text) {
  return read_through_pipe({{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
}

TEST(HelperInput, WhatTheUpdaterWritesTheHelperReadsBack) {
  std::vector<std::uint8_t> archive(3 << 20);
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7);
  const std::string signature = "dW50cnVzdGVkIGNvbW1lbnQ6\n";
  const HelperInput input(archive, signature);
  auto request = read_through_pipe(input.pieces());
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_TRUE(request->archive == archive);
  EXPECT_EQ(request->signature, signature);

  auto empty = read_text("0\n0\n");
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->archive.empty());
  EXPECT_TRUE(empty->signature.empty());
}

TEST(HelperInput, MalformedRequestsAreRefused) {
  const std::string over_archive_cap = std::to_string(kMaxArchiveBytes + 1);
  const std::string over_signature_cap = std::to_string(kMaxSignatureBytes + 1);
  struct Case {
    std::string input;
    std::string text;
  } cases[] = {
      {"", "the input ended before the archive length"},
      {"3\nabc", "the input ended before the signature length"},
      {"\n", "the archive length is not a decimal number"},
      {"+3\nabc1\ns", "the archive length is not a decimal number"},
      {" 3\nabc", "the archive length is not a decimal number"},
      {"3 \nabc", "the archive length is not a decimal number"},
      {"3\nabc-1\n", "the signature length is not a decimal number"},
      {std::string(25, '9') + "\n", "the archive length is not a decimal number"},
      // Refused on the length alone: none of the block needs to follow.
      {over_archive_cap + "\n",
       "the archive is larger than " + std::to_string(kMaxArchiveBytes) + " bytes"},
      {std::string(20, '9') + "\n",
       "the archive is larger than " + std::to_string(kMaxArchiveBytes) + " bytes"},
      {"1\na" + over_signature_cap + "\n",
       "the signature is larger than " + std::to_string(kMaxSignatureBytes) + " bytes"},
      {"5\nabc", "the input ended inside the archive"},
      {"3\nabc4\nsig", "the input ended inside the signature"},
      {"3\nabc3\nsig\n", "the input goes on after the signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    auto request = read_text(c.input);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message, c.text);
  }
}

// The most this process has held in memory so far (VmHWM), in KiB.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(HelperInput, AnAnnouncedLengthCostsOnlyWhatArrivesAndTheWholeInputHasADeadline) {
  // 512 MiB announced, 1 MiB sent, then nothing more while the writer stays.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    const std::string start = std::to_string(kMaxArchiveBytes) + "\n" + std::string(1 << 20, 'x');
    std::string_view left = start;
    while (!left.empty()) {
      const ssize_t n = ::write(ends[1], left.data(), left.size());
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
  });
  os::Fd read_end(ends[0]);
  const long peak_before = peak_resident_kib();
  const auto started = std::chrono::steady_clock::now();
  auto request = read_helper_request(read_end, std::chrono::milliseconds(1500));
  const auto took = std::chrono::steady_clock::now() - started;
  writer.join();
  ::close(ends[1]);

  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().message, "the input did not end within 1500 ms");
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_LT(peak_resident_kib() - peak_before, 64 * 1024) << "KiB more at the peak";

  // A length line that never ends meets the deadline too.
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "12", 2), 2);
  os::Fd second(ends[0]);
  auto stalled = read_helper_request(second, std::chrono::milliseconds(200));
  ::close(ends[1]);
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().message, "the input did not end within 200 ms");
}

}  // namespace
}  // namespace morvella::update::helper
