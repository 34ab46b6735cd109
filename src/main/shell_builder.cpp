/*
 * Makes the invoke key from random bytes and creates a builder whose bridge script is rendered
 * from that key.
 */
#include "main/shell_builder.hpp"

#include <cstdint>

#include "os/this_process.hpp"
#include "support/z85.hpp"

namespace morvella::app {

Result<std::string> generate_invoke_key() {
  std::uint8_t bytes[16];
  if (const Status filled = os::fill_random(bytes); !filled) {
    return in_context("failed to read from the entropy source", filled.error());
  }
  // Z85 turns each 4 bytes into 5 characters, so 16 become 20.
  return z85_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

Result<std::unique_ptr<ShellBuilder>> ShellBuilder::create(const BridgeScriptRenderer& render) {
  auto builder = std::make_unique<ShellBuilder>();
  builder->invoke_key = MORVELLA_TRY(generate_invoke_key());
  // Without a renderer the script stays empty.
  if (render) builder->bridge_script = render(builder->invoke_key);
  return builder;
}

}  // namespace morvella::app
