// Test variant of the program: the compiled-in web application is a page on loopback
// (MORVELLA_TEST_PAGE_URL, default http://127.0.0.1:47811/), and every hook is written to the
// file named by MORVELLA_TEST_EVENT_LOG. With MORVELLA_TEST_APPLICATION_ID it is the one running
// copy under that id, so a test can start it again; without, it claims nothing, and parallel tests
// never hand over to each other.
#include <cstdlib>
#include <iostream>

#include "main/startup.hpp"
#include "main/test_event_log.hpp"

namespace {

morvella::Result<morvella::settings::AppContext> local_page_context() {
  auto choices = morvella::settings::shipped_choices();
  const char* url = std::getenv("MORVELLA_TEST_PAGE_URL");
  choices.web_app_url = url != nullptr ? url : "http://127.0.0.1:47811/";
  return morvella::settings::make_app_context(choices);
}

}  // namespace

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = local_page_context;
  program.create_application = morvella::native::create_application;
  program.customise = morvella::app::testing::add_event_log;
  if (const char* id = std::getenv("MORVELLA_TEST_APPLICATION_ID")) program.application_id = id;
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
