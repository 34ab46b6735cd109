#pragma once
// Base64 with the standard alphabet (RFC 4648 section 4), strict: "=" padding exactly as the
// canonical encoding writes it, no white space, no line breaks, unused bits of the last symbol
// zero. Signature and key texts of updates are read with it.
//
//   auto bytes = base64_decode("Zm9vYg==");   // Result<std::string> holding "foob"
//   base64_encode("foob") == "Zm9vYg==";
//
// Error texts (the first failure found, scanning from the left):
//   "Invalid symbol {byte}, offset {offset}."       a byte outside the alphabet and not "="
//   "Invalid padding"                                 padding missing, surplus or misplaced
//   "Invalid input length: {count}"                   a count of symbols that no data encodes to
//   "Invalid last symbol {byte}, offset {offset}."   unused bits of the last symbol not zero
// Bytes are given in decimal, offsets count bytes from zero, count is the number of symbols
// before the padding.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, held in a std::string.
Result<std::string> base64_decode(std::string_view text);

}  // namespace morvella
