#pragma once
// Z85 (ZeroMQ RFC 32): four bytes become five printable characters of the alphabet
// "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#".
// The bridge's invoke key is the Z85 text of 16 random bytes (20 characters).
//
//   z85_encode(bytes)        // Result<std::string>; bytes.size() must be a multiple of 4
//   z85_decode("HelloWorld") // Result<std::string> holding the 8 bytes 86 4F D2 6F B5 59 F7 5B

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella {

// Fails with "Z85 data length must be a multiple of 4, got {n}".
Result<std::string> z85_encode(std::string_view bytes);

// Fails with "Z85 text length must be a multiple of 5, got {n}",
// "Invalid Z85 symbol {byte}, offset {offset}." or
// "Z85 group at offset {offset} exceeds 32 bits" (bytes in decimal, offsets from zero).
Result<std::string> z85_decode(std::string_view text);

}  // namespace morvella
