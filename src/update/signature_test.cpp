/*
 * Checks the verification of update archives against signatures from the real minisign tool and
 * against ones built in memory by the test signer. The configured texts are Base64 over a whole
 * minisign file whose payload lines are Base64 again, so a malformed case is made on the plain
 * file, by swapping a line or cutting it, and encoded afterwards where the full verification is
 * called. Verdicts are reduced to their message and compared word for word, because both the
 * wording and the order in which failures are reported are being held fixed.
 */
#include "update/signature.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/base64.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::update {
namespace {

using update::testing::minisign_generate;
using update::testing::minisign_sign;
using update::testing::read_file;
using update::testing::run_command;
using update::testing::ScratchDir;
using update::testing::SignMode;
using update::testing::TestSigner;
using update::testing::write_file;

// Every byte counts, the NUL and what follows it included.
const std::string kArchive =
    std::string("\x1f\x8b an update archive \x00\xff with bytes of every kind", 48);

// Gives success a text of its own, so that one EXPECT_EQ covers both outcomes and a mismatch
// prints the message that came instead.
std::string error_of(const Status& status) { return status ? "ok" : status.error().message; }

// Replaces line `index` (0-based) of a signature or key file.
std::string with_line(std::string file, std::size_t index, const std::string& line) {
  // Skips `index` line feeds to find the start. In "a\nb\nc\n" with index 2, start goes 0, 2, 4
  // and end is 5, so only "c" is replaced and its line feed stays. The line must exist. For a last
  // line without a line feed, end is npos and replace stops at the end of the string.
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const std::size_t end = file.find('\n', start);
  return file.replace(start, end - start, line);
}

// The counterpart of with_line for reading: the text of the line without its line feed, counted
// from 0 in the same way and with the same need for the line to exist.
std::string line_of(const std::string& file, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

// Holds one scratch directory and one key pair for the whole suite, since the key is made only
// once. The tests therefore share the directory, and each picks its own file names so that no
// archive or signature is mistaken for another test's.
class MinisignTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    ASSERT_TRUE(minisign_generate(dir_->path()));
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string public_key_text() {
    return base64_encode(read_file(dir_->file("minisign.pub")));
  }
  // Writes the data to a file, has the tool sign it and returns the signature file as the Base64
  // text that verification expects. A failure of the tool is recorded here and gives an empty
  // text, so the calling test runs on and its own expectations then fail too.
  static std::string sign(const std::string& name, std::string_view data, bool legacy,
                          std::string_view trusted_comment = "signed by minisign") {
    write_file(dir_->file(name), data);
    auto file = minisign_sign(dir_->path(), dir_->file(name), legacy, trusted_comment);
    EXPECT_TRUE(file) << file.error().message;
    return file ? base64_encode(*file) : "";
  }

  static ScratchDir* dir_;
};
ScratchDir* MinisignTool::dir_ = nullptr;

TEST_F(MinisignTool, PrehashedAndLegacySignaturesAreAccepted) {
  const std::string prehashed = sign("prehashed.tar.gz", kArchive, false);
  const std::string legacy = sign("legacy.tar.gz", kArchive, true);
  EXPECT_EQ(error_of(verify_update_signature(kArchive, prehashed, public_key_text())), "ok");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, legacy, public_key_text())), "ok");
  // Shows that the two signatures really are of different kinds. Without this, both acceptances
  // above could pass by the same route.
  EXPECT_TRUE(decode_signature(prehashed)->prehashed());
  EXPECT_FALSE(decode_signature(legacy)->prehashed());

  std::string changed = kArchive;
  // Flips the lowest bit of the 'a' after the two leading bytes and the space, turning 0x61 into
  // 0x60. The length stays the same, so only the content can cause the refusal.
  changed[3] ^= 1;
  for (const std::string& signature : {prehashed, legacy}) {
    EXPECT_EQ(error_of(verify_update_signature(changed, signature, public_key_text())),
              "The signature verification failed");
  }
}

// Zero bytes are a valid message with a signature of their own, so an empty archive must be
// neither refused outright nor accepted without a check.
TEST_F(MinisignTool, EmptyArchive) {
  const std::string signature = sign("empty.tar.gz", "", false);
  EXPECT_EQ(error_of(verify_update_signature("", signature, public_key_text())), "ok");
  EXPECT_EQ(error_of(verify_update_signature("x", signature, public_key_text())),
            "The signature verification failed");
  // A signature over one byte does not pass for zero bytes.
  const std::string one_byte = sign("one.tar.gz", "x", true);
  EXPECT_EQ(error_of(verify_update_signature("", one_byte, public_key_text())),
            "The signature verification failed");
}

TEST_F(MinisignTool, TrustedCommentIsCoveredByTheGlobalSignature) {
  const std::string file = *base64_decode(sign("comment.tar.gz", kArchive, false, "release 1.2.0"));
  const std::string flipped = with_line(file, 2, "trusted comment: release 1.3.0");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, base64_encode(flipped), public_key_text())),
            "The signature verification failed");
}

TEST_F(MinisignTool, SignatureOfAnotherKeyNamesTheKey) {
  const std::string signature = sign("other.tar.gz", kArchive, false);
  // A fresh key has another random key id. The ids are compared before any signature, which gives
  // this message rather than the general verification failure.
  const TestSigner other = TestSigner::generate();
  EXPECT_EQ(error_of(verify_update_signature(kArchive, signature, other.public_key_text())),
            "The signature was created with a different key than the one provided");
}

TEST_F(MinisignTool, AcceptsWhatTheTestSignerWrites) {
  // The test signer writes what the real tool reads, so the hand-made cases below are genuine.
  const TestSigner signer = TestSigner::generate();
  write_file(dir_->file("own.pub"), signer.public_key_file());
  for (SignMode mode : {SignMode::prehashed, SignMode::legacy}) {
    write_file(dir_->file("own.tar.gz"), kArchive);
    // The tool looks for the signature under the archive's name plus ".minisig", so the two names
    // must stay in step. The second round overwrites both files with the legacy form.
    write_file(dir_->file("own.tar.gz.minisig"), signer.signature_file(kArchive, mode));
    EXPECT_TRUE(run_command("minisign -V -q -p " + dir_->file("own.pub") + " -m " +
                            dir_->file("own.tar.gz")));
  }
}

TEST(Signature, TestSignerPrehashedAndLegacy) {
  const TestSigner signer = TestSigner::generate();
  for (SignMode mode : {SignMode::prehashed, SignMode::legacy}) {
    // The empty string is tried as well: there the altered data is just "!", which must fail
    // against a signature over nothing.
    for (const std::string& data : {kArchive, std::string()}) {
      const std::string signature = signer.signature_text(data, mode);
      EXPECT_EQ(error_of(verify_update_signature(data, signature, signer.public_key_text())), "ok");
      EXPECT_EQ(error_of(verify_update_signature(data + "!", signature, signer.public_key_text())),
                "The signature verification failed");
    }
  }
}

TEST(Signature, StreamedCheckMatchesTheWholeCheck) {
  const TestSigner signer = TestSigner::generate();
  for (SignMode mode : {SignMode::prehashed, SignMode::legacy}) {
    auto check =
        SignatureCheck::prepare(signer.signature_text(kArchive, mode), signer.public_key_text());
    ASSERT_TRUE(check);
    // The 48 bytes go in as six pieces of 7 and a last one of 6, because substr stops at the end.
    // Each piece is a temporary string that is gone after the statement, so its memory cannot be
    // read again in finish.
    for (std::size_t i = 0; i < kArchive.size(); i += 7) check->update(kArchive.substr(i, 7));
    EXPECT_EQ(error_of(check->finish()), "ok");
  }
}

TEST(Signature, BrokenGlobalSignature) {
  const TestSigner signer = TestSigner::generate();
  const std::string file = signer.signature_file(kArchive);
  std::string global = *base64_decode(line_of(file, 3));
  // The bit is flipped in the decoded bytes and the line encoded again. It remains valid Base64 of
  // the right length, so the file passes the structure checks and the failure comes from the
  // cryptographic one.
  global[10] ^= 0x40;
  const std::string broken = with_line(file, 3, base64_encode(global));
  EXPECT_EQ(
      error_of(verify_update_signature(kArchive, base64_encode(broken), signer.public_key_text())),
      "The signature verification failed");
}

TEST(Signature, Base64FaultsComeFromTheDecoder) {
  const TestSigner signer = TestSigner::generate();
  const std::string signature = signer.signature_text(kArchive);
  const std::string key = signer.public_key_text();

  std::string with_break = signature;
  // The message gives the character code, 10 for a line feed, and its position counted from 0.
  // Line breaks are not skipped, neither inside the text nor at its end.
  with_break.insert(76, "\n");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, with_break, key)),
            "Invalid symbol 10, offset 76.");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, signature + "\n", key)),
            "Invalid symbol 10, offset " + std::to_string(signature.size()) + ".");
  EXPECT_EQ(
      error_of(verify_update_signature(kArchive, signature.substr(0, signature.size() - 1), key)),
      "Invalid padding");
  // Five characters are one group of four and one left over. A single character carries 6 bits,
  // too few for a byte, so the length itself is at fault.
  EXPECT_EQ(error_of(verify_update_signature(kArchive, signature, key.substr(0, 5))),
            "Invalid input length: 5");
}

TEST(Signature, TextsThatAreNotUtf8NameTheConfiguredText) {
  const TestSigner signer = TestSigner::generate();
  // This is valid Base64, but the bytes 0xff and 0xfe never occur in UTF-8, so the fault shows
  // only after decoding. The message quotes the encoded text and says "signature" even when the
  // text was given as the key.
  const std::string not_utf8 = base64_encode("untrusted comment: \xff\xfe\n");
  const std::string message_tail =
      " could not be decoded, please check if it is a valid base64 string. The signature must "
      "be the contents of the `.sig` file generated by the Host bundler, as a string.";
  EXPECT_EQ(error_of(verify_update_signature(kArchive, signer.signature_text(kArchive), not_utf8)),
            "The signature " + not_utf8 + message_tail);
  EXPECT_EQ(error_of(verify_update_signature(kArchive, not_utf8, signer.public_key_text())),
            "The signature " + not_utf8 + message_tail);
}

TEST(Signature, FailureOrder) {
  const TestSigner signer = TestSigner::generate();
  const TestSigner other = TestSigner::generate();
  const std::string good_key = signer.public_key_text();
  const std::string broken_key = base64_encode("untrusted comment\nnot a key line\n");
  const std::string broken_signature = base64_encode("only one line\n");
  // A broken key is reported before a broken signature.
  EXPECT_EQ(error_of(verify_update_signature(kArchive, broken_signature, broken_key)),
            "Invalid encoding in minisign data");
  // A broken key and a broken signature file give the same message, so "@@" is used to tell them
  // apart: it is not Base64 and would be reported as symbol 64. The key's message shows that the
  // key is read in full before the signature is even decoded.
  EXPECT_EQ(error_of(verify_update_signature(kArchive, "@@", broken_key)),
            "Invalid encoding in minisign data");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, broken_signature, "@@")),
            "Invalid symbol 64, offset 0.");
  // A key-id mismatch comes before any cryptographic check, even over the wrong data.
  EXPECT_EQ(
      error_of(verify_update_signature("other data", other.signature_text(kArchive), good_key)),
      "The signature was created with a different key than the one provided");
  EXPECT_EQ(error_of(verify_update_signature(kArchive, broken_signature, good_key)),
            "Invalid encoding in minisign data");
}

TEST(Signature, SignatureFileStructure) {
  const TestSigner signer = TestSigner::generate();
  const std::string file = signer.signature_file(kArchive);
  // The decoded signature line is 74 bytes: a tag of 2, a key id of 8 and a signature of 64. The
  // cases with 73 and 75 bytes stand on either side of that.
  std::string line = signer.signature_line_bytes(kArchive, SignMode::prehashed);
  const std::string comment = line_of(file, 2);
  const std::string global = line_of(file, 3);

  struct Case {
    std::string name;
    std::string file;
    std::string result;
  };
  // Overwrites only the two tag bytes and keeps the length, so the file is still well formed and
  // the tag alone decides the result.
  auto tagged = [&](const char* tag) {
    std::string bytes = line;
    bytes.replace(0, 2, tag);
    return with_line(file, 1, base64_encode(bytes));
  };
  const std::string invalid = "Invalid encoding in minisign data";
  const std::string unsupported =
      "This signature algorithm is not supported by this implementation";
  std::string crlf = file;
  // The insertion moves the line feed to at + 1, so the search goes on at at + 2. From at + 1 it
  // would find the same line feed again and never end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  // Each case changes one thing in a good file, except the last, which has two faults: its result
  // shows that the structure is judged before the algorithm. The part before the global signature
  // ends in a line feed, so adding another makes an empty fourth line rather than a missing one.
  const Case cases[] = {
      {"as written", file, "ok"},
      {"carriage returns before line feeds", crlf, "ok"},
      {"no final line feed", file.substr(0, file.size() - 1), "ok"},
      {"lines after the fourth are ignored", file + "more\n", "ok"},
      {"empty", "", invalid},
      {"three lines", file.substr(0, file.find(global)), invalid},
      {"empty fourth line", file.substr(0, file.find(global)) + "\n", invalid},
      {"signature line not Base64", with_line(file, 1, "RW?="), invalid},
      {"signature line with a space", with_line(file, 1, line_of(file, 1) + " "), invalid},
      {"signature line of 73 bytes", with_line(file, 1, base64_encode(line.substr(0, 73))),
       invalid},
      {"signature line of 75 bytes", with_line(file, 1, base64_encode(line + "x")), invalid},
      {"global signature of 63 bytes",
       with_line(file, 3, base64_encode(base64_decode(global)->substr(0, 63))), invalid},
      {"comment without its prefix", with_line(file, 2, comment.substr(1)), invalid},
      {"comment prefix in upper case", with_line(file, 2, "Trusted comment: x"), invalid},
      {"tag Xd", tagged("Xd"), unsupported},
      {"tag EX", tagged("EX"), unsupported},
      {"tag ed", tagged("ed"), unsupported},
      {"unknown tag and a broken comment", with_line(tagged("Zz"), 2, "comment"), invalid},
  };
  for (const Case& c : cases) {
    auto read = read_signature_file(c.file);
    EXPECT_EQ(read ? "ok" : read.error().message, c.result) << c.name;
  }
  auto read = read_signature_file(crlf);
  ASSERT_TRUE(read);
  // The carriage return must not stay in the comment. The global signature covers the comment's
  // bytes, so a stray one would also make the verification below fail.
  EXPECT_EQ(read->trusted_comment, "timestamp:0\tfile:update");
  EXPECT_EQ(
      error_of(verify_update_signature(kArchive, base64_encode(crlf), signer.public_key_text())),
      "ok");
}

TEST(Signature, PublicKeyFileStructure) {
  const TestSigner signer = TestSigner::generate();
  const std::string file = signer.public_key_file();
  // The decoded key line is 42 bytes: a tag of 2, a key id of 8 and the public key of 32. The
  // cases with 41 and 43 bytes mark that boundary.
  const std::string key_line = *base64_decode(line_of(file, 1));
  auto with_key = [&](std::string bytes) { return with_line(file, 1, base64_encode(bytes)); };
  std::string prehashed_tag = key_line;
  prehashed_tag[1] = 'D';
  std::string bad_tag = key_line;
  bad_tag[0] = 'X';
  struct Case {
    std::string name;
    std::string file;
    bool ok;
  };
  // The first line may hold anything but has to be there, since the key is taken from the second:
  // the key line alone is refused. The tag may be "Ed" or "ED".
  const Case cases[] = {
      {"as written", file, true},
      {"any first line", with_line(file, 0, "whatever"), true},
      {"tag ED", with_key(prehashed_tag), true},
      {"one line", line_of(file, 1), false},
      {"empty", "", false},
      {"tag Xd", with_key(bad_tag), false},
      {"41 bytes", with_key(key_line.substr(0, 41)), false},
      {"43 bytes", with_key(key_line + "x"), false},
      {"not Base64", with_line(file, 1, "RW!!"), false},
  };
  for (const Case& c : cases) {
    auto read = read_public_key_file(c.file);
    EXPECT_EQ(static_cast<bool>(read), c.ok) << c.name;
    if (!read) {
      EXPECT_EQ(read.error().message, "Invalid encoding in minisign data") << c.name;
    }
  }
}

TEST(Signature, ShippedPublicKeyReads) {
  // The compiled-in key is 152 characters of Base64 over a minisign public key file.
  const std::string shipped =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzZFNUQ0QkEzM0RGNzdDRgpSV1RQZDk4enV0VG"
      "xOcUFreUNHUDVYMWRTWXphNmxiN0lyUUpkblBidmpVZ0RoMHA0UDhROVMvbwo=";
  // Takes the outer Base64 text, unlike read_public_key_file, which takes the file already
  // decoded.
  auto key = decode_public_key(shipped);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->algorithm[0], 'E');
}

}  // namespace
}  // namespace morvella::update
