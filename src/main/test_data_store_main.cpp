// Test variant of the program: the shipped context, except that the window `main` uses the web
// data store named by MORVELLA_TEST_DATA_STORE: "incognito" for the ephemeral store, any other
// text for a data directory at that path, nothing for the default persistent store.
#include <cstdlib>
#include <iostream>
#include <string>

#include "main/startup.hpp"

namespace {

morvella::Result<morvella::settings::AppContext> data_store_context() {
  auto choices = morvella::settings::shipped_choices();
  auto definition = morvella::settings::main_window_definition();
  definition.url = morvella::settings::WindowUrl::external(choices.web_app_url);
  const char* store = std::getenv("MORVELLA_TEST_DATA_STORE");
  if (store != nullptr && std::string(store) == "incognito") {
    definition.incognito = true;
  } else if (store != nullptr && *store != '\0') {
    definition.data_directory = store;
  }
  choices.windows = std::vector<morvella::settings::WindowDefinition>{definition};
  return morvella::settings::make_app_context(choices);
}

}  // namespace

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = data_store_context;
  program.create_application = morvella::native::create_application;
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
