#include "main/shell_builder.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/z85.hpp"

namespace morvella::app {

Result<std::string> generate_invoke_key() {
  char bytes[16];
  if (getentropy(bytes, sizeof bytes) != 0) {
    return fail(std::string("failed to read from the entropy source: ") + std::strerror(errno));
  }
  return z85_encode(std::string_view(bytes, sizeof bytes));
}

Result<std::unique_ptr<ShellBuilder>> ShellBuilder::create(const BridgeScriptRenderer& render) {
  auto builder = std::make_unique<ShellBuilder>();
  builder->invoke_key = MORVELLA_TRY(generate_invoke_key());
  if (render) builder->bridge_script = render(builder->invoke_key);
  return builder;
}

}  // namespace morvella::app
