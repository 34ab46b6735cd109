// The program's entry point: no arguments or configuration files of its own are read.
#include <iostream>

#include "main/startup.hpp"
#include "settings/product.hpp"

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = morvella::settings::build_app_context;
  program.create_application = morvella::native::create_application;
  program.application_id = morvella::product::kIdentifier;
  morvella::app::add_page_bridge(program);
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
