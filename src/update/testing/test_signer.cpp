#include "update/testing/test_signer.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/base64.hpp"

namespace morvella::update::testing {
namespace {

std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string blake2b_512(std::string_view data) {
  unsigned char digest[64];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return bytes_of(digest, sizeof digest);
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

TestSigner TestSigner::generate() {
  if (sodium_init() < 0) std::abort();
  TestSigner signer;
  crypto_sign_keypair(signer.public_key_.data(), signer.secret_key_.data());
  randombytes_buf(signer.key_id_.data(), signer.key_id_.size());
  return signer;
}

std::string TestSigner::sign(std::string_view message) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key_.data());
  return bytes_of(signature, sizeof signature);
}

std::string TestSigner::public_key_file() const {
  std::string line = "Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32);
  return "untrusted comment: minisign public key\n" + base64_encode(line) + "\n";
}

std::string TestSigner::public_key_text() const { return base64_encode(public_key_file()); }

std::string TestSigner::signature_line_bytes(std::string_view data, SignMode mode) const {
  const bool prehashed = mode == SignMode::prehashed;
  const std::string signature = sign(prehashed ? blake2b_512(data) : std::string(data));
  return std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), 8) + signature;
}

std::string TestSigner::global_signature(std::string_view signature_line_bytes,
                                         std::string_view trusted_comment) const {
  return sign(std::string(signature_line_bytes.substr(10)) + std::string(trusted_comment));
}

static std::string assemble(const std::string& line, std::string_view trusted_comment,
                            const std::string& global) {
  return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
}

std::string TestSigner::signature_file(std::string_view data, SignMode mode,
                                       std::string_view trusted_comment) const {
  const std::string line = signature_line_bytes(data, mode);
  return assemble(line, trusted_comment, global_signature(line, trusted_comment));
}

std::string TestSigner::signature_text(std::string_view data, SignMode mode,
                                       std::string_view trusted_comment) const {
  return base64_encode(signature_file(data, mode, trusted_comment));
}

std::string TestSigner::signature_file_for_digest(std::string_view blake2b_512,
                                                  std::string_view trusted_comment) const {
  const std::string line = "ED" + bytes_of(key_id_.data(), 8) + sign(blake2b_512);
  return assemble(line, trusted_comment, global_signature(line, trusted_comment));
}

ScratchDir::ScratchDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string pattern = (base / "morvella-update-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Status run_command(const std::string& command) {
  const std::string full = command + " 2>&1";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return fail("cannot run: " + command);
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) return fail(command + " failed: " + output);
  return {};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Status minisign_generate(const std::string& dir) {
  return run_command("minisign -G -W -f -p " + shell_quote(dir + "/minisign.pub") + " -s " +
                     shell_quote(dir + "/minisign.key"));
}

Result<std::string> minisign_sign(const std::string& dir, const std::string& file, bool legacy,
                                  std::string_view trusted_comment) {
  MORVELLA_TRY(run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                           shell_quote(dir + "/minisign.key") + " -t " +
                           shell_quote(trusted_comment) + " -m " + shell_quote(file) + " -x " +
                           shell_quote(file + ".minisig")));
  return read_file(file + ".minisig");
}

}  // namespace morvella::update::testing
