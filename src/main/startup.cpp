#include "main/startup.hpp"

#include <ostream>
#include <stdexcept>

#include "bridge/bridge_host.hpp"
#include "bridge/page/page_scripts.hpp"
#include "main/components.hpp"
#include "main/context_thread.hpp"
#include "platform/directories/app_directories.hpp"
#include "platform/directories/engine_environment.hpp"
#include "support/task_runtime.hpp"
#include "window/window_plan.hpp"

namespace morvella::app {
namespace {

std::vector<std::string> arguments;

// The context-panic case: one line on standard error and status 101, nothing else.
struct ContextPanicked {};

// The runtime's workers: commands that take time run there.
constexpr std::size_t kWorkerThreads = 2;

// The fixed teardown at exit, also after a panic: stop accepting work, abandon the answers
// workers wait for, raise the stop request that ends every transfer (so that no network wait
// holds up the exit), join the workers; the shell is destroyed only after this.
class Teardown {
 public:
  Teardown(TaskRuntime& tasks, window::Shell& shell) : tasks_(tasks), shell_(shell) {}
  ~Teardown() {
    tasks_.close();
    shell_.main_thread().close();
    tasks_.shutdown();  // raises the stop request, then joins
  }
  Teardown(const Teardown&) = delete;
  Teardown& operator=(const Teardown&) = delete;

 private:
  TaskRuntime& tasks_;
  window::Shell& shell_;
};

Status initialise_component(window::Shell& shell, command::Component& component,
                            const json::Value& settings) {
  auto status = component.initialise(shell, settings);
  if (!status) {
    return fail("failed to initialize plugin `" + component.name() +
                "`: " + status.error().message);
  }
  return {};
}

// Step 5 after the runtime exists: the menu, the command groups with the channel component last,
// and the initialisation of every component.
Status build_application(window::Shell& shell, ShellBuilder& builder,
                         const settings::AppContext& context, bridge::BridgeHost& bridge, int argc,
                         char** argv) {
  const auto& settings = context.settings;
  if (builder.menu) {
    MORVELLA_TRY(shell.install_menu(*builder.menu));
  } else if (builder.use_default_menu) {
    auto about = window::about_metadata(context.package.name, to_string(context.package.version),
                                        settings.packaging.copyright, settings.packaging.publisher);
    // The running application's name as the platform reports it is the product name here.
    MORVELLA_TRY(shell.install_menu(
        window::build_default_menu(settings.product_name, settings.product_name, about)));
  }
  arguments.assign(argv, argv + argc);
  for (const ComponentEntry& entry : command_groups()) {
    command::ComponentPtr group = make_component(entry, bridge, context);
    if (!group) continue;  // granted, but no component here
    MORVELLA_TRY(initialise_component(shell, *group, settings.component_entry(group->name())));
    builder.components.add(group);
  }
  for (const auto& component : builder.components.snapshot()) {
    MORVELLA_TRY(
        initialise_component(shell, *component, settings.component_entry(component->name())));
  }
  return {};
}

int run_or_panic(const Program& program, int argc, char** argv, std::ostream& errors) {
  // 1. The builder: the invoke key and the bridge script.
  auto created = ShellBuilder::create(program.render_bridge_script);
  if (!created) throw std::runtime_error(created.error().message);
  auto& builder = **created;

  // 4. The context, on its own thread.
  auto outcome = build_context_on_thread(program.build_context);
  if (outcome.thread_error) throw std::runtime_error(*outcome.thread_error);
  if (outcome.panicked || !outcome.context) throw ContextPanicked{};
  const settings::AppContext& context = *outcome.context;

  // The engine's processes inherit the environment: it must point them at the program's own
  // folders before any thread runs that may read it.
  platform::apply_engine_environment(platform::AppDirectories(context.settings.identifier));

  // 5. The application and its task runtime.
  TaskRuntime tasks(kWorkerThreads);
  auto application = program.create_application();
  // Only one copy may use the user's web data store and window-state file: a second start asks
  // the running copy to show its window and ends here, before it opens either.
  if (!program.application_id.empty()) {
    const native::InstanceClaim claim = application->claim_application_id(program.application_id);
    if (claim == native::InstanceClaim::HandedOver) return 0;
    if (claim == native::InstanceClaim::Unanswered) {
      errors << "the running copy of " << program.application_id
             << " did not answer the request to show its window in time; this start opens a "
                "window of its own\n";
      errors.flush();
    }
  }
  // The application's own icon (what a bundle supplies on macOS): the About panel shows it.
  const settings::Icon& icon = context.app_icon ? *context.app_icon : context.default_window_icon;
  application->set_application_icon(native::RgbaImage{icon.width, icon.height, icon.rgba});
  window::Shell shell(*application, builder.components);
  shell.set_tasks(&tasks);
  shell.set_diagnostics([&errors](const std::string& line) {
    errors << line << '\n' << std::flush;
  });
  // The bridge's host side: scheme and message handlers, access table, channel queue.
  bridge::BridgeHost bridge(shell, builder.invoke_key, context, errors);
  Teardown teardown(tasks, shell);  // runs before the bridge and the shell go away
  bridge.install();
  if (program.install_bridge) program.install_bridge(shell, builder);
  // 2, 3. The program's two components, window-state first; then a test variant's own.
  for (const ComponentEntry& entry : program_components()) {
    builder.components.add(make_component(entry, bridge, context));
  }
  if (program.customise) program.customise(builder);
  if (program.bridge_created) program.bridge_created(bridge);
  auto built = build_application(shell, builder, context, bridge, argc, argv);
  // 6.
  if (!built) {
    throw std::runtime_error("error while running host application: " + built.error().message);
  }

  // 7. Run: the configured windows are created on the first ready notification.
  auto setup = [&](window::Shell& s) -> Status {
    // The default web data store keeps its cookies and site data in the application's data
    // directory and its caches in the application's cache directory; when the data directory
    // cannot be resolved everything stays in memory.
    const platform::AppDirectories directories(context.settings.identifier);
    auto app_data = directories.resolve(platform::DirectoryKind::AppData);
    auto app_cache = directories.resolve(platform::DirectoryKind::AppCache);
    const std::filesystem::path data_directory = app_data ? *app_data : std::filesystem::path();
    const std::filesystem::path cache_directory = app_cache ? *app_cache : data_directory;
    platform::make_engine_cache_directory(directories);
    // An earlier version left the site data in the engine's own default folder: it moves over
    // once, before the first web view opens the store. A start that fails to move it goes on.
    if (app_data && argc > 0) {
      auto old_data = platform::engine_default_data_directory(argv[0]);
      auto moved = old_data ? platform::move_engine_site_data(*old_data, *app_data) : Status{};
      if (!moved) {
        errors << "the web site data was not moved: " << moved.error().message << '\n'
               << std::flush;
      }
    }
    for (const auto& definition : context.settings.app.windows) {
      if (!definition.create) continue;
      auto window = s.create_window(window::window_plan_from(
          definition, context.default_window_icon, data_directory, cache_directory));
      if (!window) return window.error();
    }
    // The empty asset set has nothing to set up.
    return builder.setup(s);
  };
  return shell.run(setup, builder.run_event);
}

}  // namespace

void add_page_bridge(Program& program) {
  program.render_bridge_script = [](const std::string& invoke_key) {
    return bridge::page::render_transport(invoke_key);
  };
  program.install_bridge = [](window::Shell& shell, const ShellBuilder& builder) {
    shell.set_page_scripts(
        bridge::page::make_page_script_providers(builder.bridge_script, shell.components()));
  };
}

const std::vector<std::string>& process_arguments() { return arguments; }

int run_program(const Program& program, int argc, char** argv, std::ostream& errors) {
  try {
    return run_or_panic(program, argc, argv, errors);
  } catch (const ContextPanicked&) {
    errors << "the generated Host `Context` panicked during creation\n";
  } catch (const std::exception& panic) {
    errors << panic.what() << '\n';
  } catch (...) {
    errors << "the application panicked\n";
  }
  errors.flush();
  return kPanicStatus;
}

}  // namespace morvella::app
