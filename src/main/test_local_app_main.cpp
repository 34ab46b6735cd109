// Test variant of the program for pages of the application's own origin, which any end-to-end
// test can drive:
//   - the main window shows host://localhost/index.html (MORVELLA_TEST_PAGE_PATH may name
//     another path, with a query);
//   - the application assets are read at start from the folder MORVELLA_TEST_ASSETS (every
//     regular file, by its path relative to the folder);
//   - the access data is the shipped table, so the local grants of the window "main" apply;
//   - MORVELLA_TEST_UPDATE_ENDPOINT and MORVELLA_TEST_UPDATE_PUBKEY replace the update endpoint
//     and the updater's public key;
//   - MORVELLA_TEST_INSTALL_DIR, when set, is where updates are installed (a fake application
//     directory) instead of the directory of this executable.
// The shipped program reads none of these variables.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "main/startup.hpp"
#include "support/os_error.hpp"
#include "update/updater_component.hpp"

namespace {

namespace fs = std::filesystem;
using morvella::Result;

Result<morvella::settings::AssetSet> read_assets(const fs::path& folder) {
  morvella::settings::AssetSet assets;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    assets.files[fs::relative(it->path(), folder).generic_string()] = std::move(bytes);
  }
  if (error) return morvella::os_failure("cannot read MORVELLA_TEST_ASSETS", error.value());
  return assets;
}

Result<morvella::settings::AppContext> local_app_context() {
  auto choices = morvella::settings::shipped_choices();
  const char* path = std::getenv("MORVELLA_TEST_PAGE_PATH");
  choices.web_app_url = std::string("host://localhost/") + (path != nullptr ? path : "index.html");
  if (const char* endpoint = std::getenv("MORVELLA_TEST_UPDATE_ENDPOINT")) {
    choices.update_endpoints = {endpoint};
  }
  if (const char* key = std::getenv("MORVELLA_TEST_UPDATE_PUBKEY")) choices.updater_pubkey = key;
  auto context = MORVELLA_TRY(morvella::settings::make_app_context(choices));
  if (const char* folder = std::getenv("MORVELLA_TEST_ASSETS")) {
    context.assets = MORVELLA_TRY(read_assets(folder));
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = local_app_context;
  program.create_application = morvella::native::create_application;
  morvella::app::add_page_bridge(program);
  program.customise = [](morvella::app::ShellBuilder& builder) {
    const char* install_dir = std::getenv("MORVELLA_TEST_INSTALL_DIR");
    auto updater = std::dynamic_pointer_cast<morvella::update::UpdaterComponent>(
        builder.components.find("updater"));
    if (install_dir != nullptr && updater) updater->set_install_location(install_dir);
  };
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
