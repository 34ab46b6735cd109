#include "support/utf8.hpp"

namespace morvella::utf8 {
namespace {

// What a lead byte starts: the sequence length and the range its second byte must fall in,
// which rules out overlong forms, surrogates and values above U+10FFFF. Length 0: no lead.
struct Lead {
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
};

Lead classify(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

Step decode(std::string_view text, std::size_t at) {
  const auto lead_byte = static_cast<unsigned char>(text[at]);
  if (lead_byte < 0x80) return {lead_byte, 1};
  const Lead lead = classify(lead_byte);
  if (lead.length == 0) return {std::nullopt, 1};
  char32_t code_point = lead_byte & (0x7F >> lead.length);
  std::size_t taken = 1;
  // A byte that cannot continue the sequence ends the ill-formed subsequence; it is read
  // again as the start of the next one.
  for (; taken < lead.length && at + taken < text.size(); ++taken) {
    const auto next = static_cast<unsigned char>(text[at + taken]);
    const unsigned char low = taken == 1 ? lead.second_low : 0x80;
    const unsigned char high = taken == 1 ? lead.second_high : 0xBF;
    if (next < low || next > high) break;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  if (taken < lead.length) return {std::nullopt, taken};
  return {code_point, taken};
}

char32_t next_lossy(std::string_view text, std::size_t& index) {
  const Step step = decode(text, index);
  index += step.length;
  return step.code_point.value_or(kReplacement);
}

std::size_t valid_prefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Step step = decode(text, i);
    if (!step.code_point) return i;
    i += step.length;
  }
  return i;
}

bool is_valid(std::string_view text) { return valid_prefix(text) == text.size(); }

std::string_view to_valid(std::string_view bytes, std::string& storage) {
  std::size_t i = valid_prefix(bytes);
  if (i == bytes.size()) return bytes;
  storage.assign(bytes.substr(0, i));
  while (i < bytes.size()) {
    const Step step = decode(bytes, i);
    if (step.code_point) {
      storage.append(bytes.substr(i, step.length));
    } else {
      storage += kReplacementText;
    }
    i += step.length;
  }
  return storage;
}

std::string to_valid(std::string_view bytes) {
  std::string storage;
  std::string_view valid = to_valid(bytes, storage);
  return valid.data() == bytes.data() ? std::string(bytes) : storage;
}

void append(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace morvella::utf8
