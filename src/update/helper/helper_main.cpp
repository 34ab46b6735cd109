// The shipped install helper: updates are checked against the updater's compiled-in key.

#include <string>

#include "settings/product.hpp"
#include "update/helper/install_helper.hpp"

int main(int argc, char** argv) {
  using namespace morvella;  // NOLINT
  return update::helper::run_install_helper(argc, argv, [](const update::helper::InstallFolder&) {
    return Result<std::string>(std::string(product::kUpdaterPublicKey));
  });
}
