// The program's entry point: no arguments or configuration files of its own are read.
#include <iostream>

#include "bridge/page/page_scripts.hpp"
#include "main/startup.hpp"

int main(int argc, char** argv) {
  morvella::app::Program program;
  program.build_context = morvella::settings::build_app_context;
  program.create_application = morvella::native::create_application;
  // The page side of the bridge: the transport rendered once with the launch's invoke key.
  program.render_bridge_script = [](const std::string& invoke_key) {
    return morvella::bridge::page::render_transport(invoke_key);
  };
  program.install_bridge = [](morvella::window::Shell& shell,
                              const morvella::app::ShellBuilder& builder) {
    shell.set_page_scripts(morvella::bridge::page::make_page_script_providers(builder.bridge_script,
                                                                              shell.components()));
  };
  return morvella::app::run_program(program, argc, argv, std::cerr);
}
