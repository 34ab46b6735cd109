// Test variant of the program whose one window has an invalid label: window creation fails at
// the first ready notification.
#include <iostream>

#include "main/startup.hpp"
#include "main/test_event_log.hpp"

namespace {

morvella::Result<morvella::settings::AppContext> bad_label_context() {
  auto choices = morvella::settings::shipped_choices();
  auto definition = morvella::settings::main_window_definition();
  definition.label = "main window";
  definition.url = morvella::settings::WindowUrl::external("http://127.0.0.1:9/");
  choices.windows = std::vector<morvella::settings::WindowDefinition>{definition};
  return morvella::settings::make_app_context(choices);
}

}  // namespace

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = bad_label_context;
  program.create_application = morvella::native::create_application;
  program.customise = morvella::app::testing::add_event_log;
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
