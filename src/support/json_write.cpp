// Compact and pretty JSON writers: every JSON text the program produces has one spelling of
// numbers and strings.

#include <charconv>
#include <cmath>

#include "support/json.hpp"
#include "support/utf8.hpp"

namespace morvella::json {
namespace {

// Writes text as a quoted JSON string, replacing ill-formed UTF-8 on the way.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Most texts are plain ASCII with nothing to escape: copied in one piece.
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  out.append(text.data(), i);
  while (i < text.size()) {
    // Alternates between a run of valid UTF-8, escaped byte by byte, and one ill-formed sequence.
    // For "cut \xE2\x82!" the first loop copies 4 bytes, valid is 0, E2 82 becomes one U+FFFD and
    // i moves by 2, then "!" is the next run.
    std::size_t valid = utf8::valid_prefix(text.substr(i));
    for (std::size_t k = i; k < i + valid; ++k) {
      auto c = static_cast<unsigned char>(text[k]);
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    i += valid;
    if (i < text.size()) {
      out += utf8::kReplacementText;  // for the whole maximal ill-formed subsequence
      // Adding the length of the ill-formed sequence is what moves the loop on when valid is 0.
      i += utf8::decode(text, i).length;
    }
  }
  out += '"';
}

// A negative indent means compact output: no line break at all.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void write_value(std::string& out, const Value& value, int indent, int depth) {
  switch (value.kind()) {
    case Value::Kind::null:
      out += "null";
      return;
    case Value::Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      return;
    case Value::Kind::unsigned_integer:
      out += std::to_string(value.as_unsigned());
      return;
    case Value::Kind::signed_integer:
      out += std::to_string(value.as_signed());
      return;
    case Value::Kind::floating:
      // format_double would spell the other values NaN or inf, which JSON does not have.
      out += std::isfinite(value.as_double()) ? format_double(value.as_double()) : "null";
      return;
    case Value::Kind::string:
      append_escaped(out, value.as_string());
      return;
    case Value::Kind::array:
      if (value.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < value.items().size(); ++i) {
        if (i > 0) out += ',';
        newline(out, indent, depth + 1);
        write_value(out, value.items()[i], indent, depth + 1);
      }
      // The closing bracket goes back to the container's own depth, one less than its items.
      newline(out, indent, depth);
      out += ']';
      return;
    case Value::Kind::object:
      if (value.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::size_t i = 0; i < value.members().size(); ++i) {
        if (i > 0) out += ',';
        newline(out, indent, depth + 1);
        append_escaped(out, value.members()[i].key);
        out += indent < 0 ? ":" : ": ";
        write_value(out, value.members()[i].value, indent, depth + 1);
      }
      newline(out, indent, depth);
      out += '}';
      return;
  }
}

}  // namespace

void append_compact(std::string& out, const Value& value) { write_value(out, value, -1, 0); }
void append_quoted(std::string& out, std::string_view text) { append_escaped(out, text); }

std::string script_literal(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size());
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    char c = json_text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xe2' && json_text.substr(i + 1, 2) == "\x80\xa8") {
      out += "\\u2028";
      // The loop adds one more, so all three bytes are passed. Near the end of the text substr
      // gives fewer than two bytes and cannot match.
      i += 2;
    } else if (c == '\xe2' && json_text.substr(i + 1, 2) == "\x80\xa9") {
      out += "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string script_literal(const Value& value) { return script_literal(write_compact(value)); }

std::string write_compact(const Value& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

std::string write_pretty(const Value& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

// Shortest digits that read back exactly, laid out as plain decimals for moderate magnitudes
// ("12340000000.0", "12.34", "0.001234") and as d.ddde±x otherwise ("1e20", "1.5e-7").
std::string format_double(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  std::string out;
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  // The sign is already in out, so negative zero gives "-0.0".
  if (d == 0) return out + "0.0";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as d, such as
  // 1.23456e+02 for 123.456; that fits well within 64 bytes.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::stoi(std::string(sci.substr(e + 1)));
  const int length = static_cast<int>(digits.size());
  // For 123.456 digits is 123456, length 6 and exponent 2, so kk is 3 and k is -3: the decimal
  // point falls after three digits.
  const int kk = exponent + 1;  // 10^(kk-1) <= d < 10^kk
  const int k = kk - length;    // d = digits * 10^k
  // Whole numbers of up to 16 digits: 1e15 has the digit 1 and kk 16, so 15 zeros follow. The ".0"
  // makes the text parse as floating again.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has kk -4, giving four zeros and then 1: 0.00001. From kk -5 down the exponent form
    // below takes over.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // 1.5e-7 has digits 15 and kk -6: the point goes after the first digit and the exponent is kk
    // - 1 = -7. 1e16, with kk 17, comes here too.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace morvella::json
