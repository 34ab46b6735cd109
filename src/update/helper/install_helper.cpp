#include "update/helper/install_helper.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "os/session.hpp"
#include "os/this_process.hpp"
#include "update/helper/helper_input.hpp"
#include "update/helper/helper_lock.hpp"
#include "update/helper/install_as_root.hpp"
#include "update/helper/install_package.hpp"
#include "update/helper/release_identity.hpp"
#include "update/install_location.hpp"
#include "update/signature.hpp"

namespace morvella::update::helper {
namespace {

Status install(const PublicKeySource& public_key, const HelperTimesSource& times,
               bool older_allowed) {
  if (os::effective_user() != 0) return fail("the helper must run as root");
  const auto executable = MORVELLA_TRY(current_executable_path());
  const HelperTimes waits =
      times ? MORVELLA_TRY(times(MORVELLA_TRY(open_install_folder(executable)))) : kHelperTimes;
  const os::Fd held = MORVELLA_TRY(lock_installations(waits.lock_wait));
  // Opened (again) under the lock: another run may have replaced the folder meanwhile.
  const InstallFolder folder = MORVELLA_TRY(open_install_folder(executable));
  remove_staging_leftovers(folder);

  os::Fd input(os::kStandardInput);
  Result<HelperRequest> read = read_helper_request(input, waits.input_deadline);
  input.release();  // standard input stays open, as in any process
  const HelperRequest request = MORVELLA_TRY(std::move(read));
  const std::string key = MORVELLA_TRY(public_key(folder));
  const std::string_view archive(reinterpret_cast<const char*>(request.archive.data()),
                                 request.archive.size());
  MORVELLA_TRY(verify_update_signature(archive, request.signature, key));
  if (MORVELLA_TRY(update_route(folder, request.archive)) == UpdateRoute::package) {
    return install_package(folder, request.archive, {.allow_older = older_allowed});
  }
  return install_as_root(folder, request.archive, this_computers_rules(older_allowed));
}

}  // namespace

int run_install_helper(int argc, char** argv, const PublicKeySource& public_key,
                       const HelperTimesSource& times) {
  // Before anything else: a Ctrl+Z or a closed terminal must not stop a run halfway, and no file
  // the run writes may stand where its caller left standard error closed.
  os::ignore_terminal_signals();
  os::fill_standard_descriptors();
  const char* name = argc > 0 ? argv[0] : kHelperFileName.data();
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s < request   (takes no arguments)\n", name);
    return kUsage;
  }
  const auto session = os::start_own_session();
  if (!session) {
    std::fprintf(stderr, "%s: cannot start a session of its own: %s\n", name,
                 session.error().message.c_str());
    return kFailed;
  }
  if (*session) {
    // The run went on in a child of this process, which said what happened.
    const os::ProcessEnd& end = **session;
    return end.exited ? end.exit_status : kFailed;
  }
  // pkexec runs a program by the exact path it was given, as argv[0], under the action that
  // names that path: only the older-releases action names kOlderHelperFileName.
  const bool older_allowed = std::filesystem::path(name).filename() == kOlderHelperFileName;
  // What the helper creates is for everybody to read and run, and for root alone to change.
  ::umask(022);
  if (const Status done = install(public_key, times, older_allowed); !done) {
    std::fprintf(stderr, "%s: %s\n", name, done.error().message.c_str());
    return kFailed;
  }
  return kInstalled;
}

}  // namespace morvella::update::helper
