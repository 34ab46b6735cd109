#pragma once
// The start-up sequence and the run of the program: the builder, the context thread, the
// application with the bridge's host side, the components by name (main/components.hpp: the
// program's two, a variant's own, the command groups, the channel component), the menu, the
// initialisation of every component and the event loop. Variants of the program (tests, benchmarks)
// reuse it with another context and extra components.
//
//   int main(int argc, char** argv) {
//     app::Program program;
//     program.build_context = settings::build_app_context;
//     program.create_application = native::create_application;
//     program.application_id = "com.example.app";   // a second start hands over to the first
//     return app::run_program(program, argc, argv, std::cerr);
//   }

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_host.hpp"
#include "main/shell_builder.hpp"
#include "native/application.hpp"
#include "settings/app_context.hpp"
#include "window/shell.hpp"

namespace morvella::app {

inline constexpr int kPanicStatus = 101;

struct Program {
  std::function<Result<settings::AppContext>()> build_context;
  std::function<std::unique_ptr<native::Application>()> create_application;
  // The id under which the program is the user's one running copy; empty: claims nothing, so
  // copies run side by side (test variants, which run in parallel with homes of their own).
  std::string application_id;
  // Renders the bridge script from the invoke key; none until the bridge provides it.
  BridgeScriptRenderer render_bridge_script;
  // Installs the bridge's page scripts on the shell (its host side is always installed).
  // A variant grants its own test commands by adding rows to the access data of the context
  // it builds (bridge::add_local_grant) and registering their component in `customise`.
  std::function<void(window::Shell&, const ShellBuilder&)> install_bridge;
  // Called after the program's two components are registered, once the bridge exists (test
  // variants add theirs).
  std::function<void(ShellBuilder&)> customise;
  // Called once the bridge's host side exists, before any component is initialised: test
  // components reach its handle tables and channel sinks through it.
  std::function<void(bridge::BridgeHost&)> bridge_created;
};

// Gives the program the page side of the bridge: the transport rendered once with the launch's
// invoke key, and the page scripts installed on the shell.
void add_page_bridge(Program& program);

// The process's argument list, captured while the application is built.
const std::vector<std::string>& process_arguments();

// Runs the program and returns the process's exit status: the loop's code, 0 when the start was
// handed over to the running copy, or 101 after a panic, whose message has been written to
// `errors` first.
int run_program(const Program& program, int argc, char** argv, std::ostream& errors);

}  // namespace morvella::app
