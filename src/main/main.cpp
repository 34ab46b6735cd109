// The program's entry point: no arguments or configuration files of its own are read.
#include <iostream>

#include "main/startup.hpp"

int main(int argc, char** argv) {
  return morvella::app::run_program({.build_context = morvella::settings::build_app_context,
                                     .create_application = morvella::native::create_application},
                                    argc, argv, std::cerr);
}
