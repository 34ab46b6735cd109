// The application id on a session bus of the test's own (a real dbus-daemon; no display): who
// owns it, what a later start hands over, and the corners a second start can meet (the owner
// quits while asked, the name is held by something else, the bus never answers).

#include "backend_gtk/single_instance.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "backend_gtk/gobject_ptr.hpp"

namespace morvella::backend_gtk {
namespace {

namespace fs = std::filesystem;
using native::InstanceClaim;

// Plays both sides of the single-instance protocol in one process and checks the `InstanceClaim`
// each start ends with. In the fixture tests the owner lives on the test thread, where its
// callbacks need the default main context to turn; a start that needs such an answer blocks in
// `claim()` on a second thread while `run_loop_until` turns that context. The starts find their
// bus through environment variables, which are state of the whole process: each test sets them
// before a start and clears them once it has ended.
constexpr const char* kId = "com.morvella.test.single";

// `mkdtemp` replaces the X's in place, so `pattern` needs a writable buffer and afterwards names
// the new folder.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "single-instance-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

// A dbus-daemon of the test's own, on a socket in a fresh folder.
class PrivateBus {
 public:
  PrivateBus() : dir_(make_temp_dir()) {
    std::string listen = "--address=unix:path=" + (dir_ / "bus").string();
    // `--nofork` keeps the daemon at the spawned pid, which the destructor kills;
    // `--print-address=1` writes to standard output, the pipe read below.
    const char* argv[] = {"dbus-daemon", "--session",         listen.c_str(),
                          "--nofork",    "--print-address=1", nullptr};
    // Stays -1 when the spawn fails: the read loop and the close are then skipped and `address_`
    // remains empty.
    int out = -1;
    GError* error = nullptr;
    EXPECT_TRUE(
        g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                 GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                                 nullptr, nullptr, &pid_, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    // The address is printed once the bus listens.
    char c = 0;
    while (out >= 0 && read(out, &c, 1) == 1 && c != '\n') address_ += c;
    if (out >= 0) close(out);
  }
  ~PrivateBus() {
    // The check matters: `kill` with pid 0 would signal the test's own process group.
    if (pid_ > 0) kill(pid_, SIGKILL);
    g_spawn_close_pid(pid_);
    fs::remove_all(dir_);
  }
  const std::string& address() const { return address_; }

 private:
  fs::path dir_;
  GPid pid_ = 0;
  std::string address_;
};

// Opens a connection of its own rather than GLib's shared one, so each caller has its own unique
// name and can close it without touching the others. Null on failure, which callers assert
// against.
GObjectPtr<GDBusConnection> connect_to(const std::string& address) {
  return GObjectPtr<GDBusConnection>(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

// Takes `name` without queueing for it (flag 4, as `kDoNotQueue` in the implementation). Callers
// that serve an object register it first, so a start that finds the name also finds the object.
void own_name(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
}

// Runs the default main context (where the owner answers) until `done` is ready.
template <class T>
T run_loop_until(std::future<T>& done) {
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    // Must not block: the future becoming ready does not wake the main context, so a blocking
    // iteration could sleep on after the start has finished.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.get();
}

// A later start, on a thread of its own: the owner's answer needs this thread's loop.
std::future<InstanceClaim> start_again() {
  // `launch::async` is required: a deferred task would never report ready to `run_loop_until`,
  // which would then spin forever.
  return std::async(std::launch::async, [] {
    SingleInstance later;
    return later.claim(kId, [](const std::string&) {});
  });
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
    // An id inherited from whatever launched the tests would otherwise travel with every start.
    unsetenv("DESKTOP_STARTUP_ID");
  }
  void TearDown() override { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

  // Built anew for each test, and destroyed after the test body's own connections, so these close
  // while the daemon still runs.
  PrivateBus bus_;
};

TEST_F(SingleInstanceTest, TheFirstStartOwnsTheIdAndLaterStartsHandOverTheirStartupId) {
  std::vector<std::string> asked;
  SingleInstance first;
  ASSERT_EQ(first.claim(kId, [&](const std::string& id) { asked.push_back(id); }),
            InstanceClaim::Claimed);

  setenv("DESKTOP_STARTUP_ID", "launcher-42_TIME1234", 1);
  auto with_id = start_again();
  EXPECT_EQ(run_loop_until(with_id), InstanceClaim::HandedOver);
  // Only after the first start has ended, since its thread reads the variable.
  unsetenv("DESKTOP_STARTUP_ID");
  auto without_id = start_again();
  EXPECT_EQ(run_loop_until(without_id), InstanceClaim::HandedOver);
  while (asked.size() < 2) g_main_context_iteration(nullptr, TRUE);
  // The owner answers a start before it calls the handler, so `HandedOver` alone does not promise
  // an entry here; hence the loop above. The second id is empty because `platform_data` adds no
  // entry when the variable is unset.
  EXPECT_EQ(asked, (std::vector<std::string>{"launcher-42_TIME1234", ""}));
}

TEST_F(SingleInstanceTest, AnOwnerThatQuitsWhileAskedLeavesTheIdToTheNewStart) {
  // A copy in its exit steps: it still holds the name, and goes away instead of answering.
  auto quitting = connect_to(bus_.address());
  ASSERT_TRUE(quitting);
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
         GVariant*, GDBusMethodInvocation* invocation, gpointer) {
        g_object_unref(invocation);  // never answered
        // Closing drops the name, and the bus reports the lost reply to the caller. `hand_over`
        // turns that into `OwnerGone`, and the next of the three attempts in `claim` gets the
        // name.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Application'><method name='Activate'>"
      "<arg type='a{sv}' direction='in'/></method></interface></node>",
      nullptr);
  ASSERT_GT(
      g_dbus_connection_register_object(quitting.get(), object_path_for(kId).c_str(),
                                        node->interfaces[0], &vtable, nullptr, nullptr, nullptr),
      0u);
  own_name(quitting.get(), kId);

  auto start = start_again();
  EXPECT_EQ(run_loop_until(start), InstanceClaim::Claimed);
  g_dbus_node_info_unref(node);
}

TEST_F(SingleInstanceTest, AnOwnerThatNeverAnswersLeavesTheStartToRunOnItsOwn) {
  // A copy that hangs (or was stopped): it holds the name and takes requests it never answers.
  auto hung = connect_to(bus_.address());
  ASSERT_TRUE(hung);
  std::vector<GDBusMethodInvocation*> unanswered;
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<std::vector<GDBusMethodInvocation*>*>(data)->push_back(invocation);
      },
      nullptr,
      nullptr,
      {}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Application'><method name='Activate'>"
      "<arg type='a{sv}' direction='in'/></method></interface></node>",
      nullptr);
  ASSERT_GT(g_dbus_connection_register_object(hung.get(), object_path_for(kId).c_str(),
                                              node->interfaces[0], &vtable, &unanswered, nullptr,
                                              nullptr),
            0u);
  own_name(hung.get(), kId);

  const auto started = std::chrono::steady_clock::now();
  auto start = start_again();
  EXPECT_EQ(run_loop_until(start), InstanceClaim::Unanswered);
  // At most about 1 s for the calls to the bus plus 8 s waiting for `Activate` makes 9 s; the rest
  // is slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
  // One request only: `NoAnswer` ends `claim` at once, without another attempt.
  EXPECT_EQ(unanswered.size(), 1u);
  for (GDBusMethodInvocation* invocation : unanswered) g_object_unref(invocation);
  g_dbus_node_info_unref(node);
}

TEST_F(SingleInstanceTest, ANameHeldByAnotherProgramIsLeftAloneAndTheStartRunsUnclaimed) {
  auto other = connect_to(bus_.address());
  ASSERT_TRUE(other);
  own_name(other.get(), kId);  // serves no Activate
  SingleInstance start;
  // Can run on this thread with no loop turning, because GDBus itself rejects a call to an object
  // nobody registered. That error is none of the "gone" ones, so it counts as `Refused` and ends
  // the attempts.
  EXPECT_EQ(start.claim(kId, [](const std::string&) {}), InstanceClaim::Unclaimed);
}

TEST(SingleInstanceBusTest, ABusThatNeverAnswersDelaysTheStartByAboutASecond) {
  fs::path dir = make_temp_dir();
  int silent = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (dir / "bus").string();
  // `copy` adds no terminator; the zeroed struct and the byte held back supply it.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening without ever accepting lets the connect succeed through the backlog, so the start
  // gets stuck in the authentication that follows, until `Deadline` cancels it after 1000 ms.
  ASSERT_EQ(listen(silent, 8), 0);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);

  auto started = std::chrono::steady_clock::now();
  SingleInstance start;
  EXPECT_EQ(start.claim(kId, [](const std::string&) {}), InstanceClaim::Unclaimed);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_LT(waited, std::chrono::seconds(3));
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  close(silent);
  fs::remove_all(dir);
}

TEST(SingleInstanceBusTest, OnlyTheUsersOwnBusIsEverAsked) {
  fs::path runtime = make_temp_dir();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // No bus at the well-known place, or a plain file there: none (never one started on the spot).
  EXPECT_EQ(user_session_bus_address(), "");
  fclose(fopen((runtime / "bus").c_str(), "w"));
  EXPECT_EQ(user_session_bus_address(), "");
  // `bind` fails on a path that already exists.
  fs::remove(runtime / "bus");
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (runtime / "bus").string().copy(address.sun_path, sizeof address.sun_path - 1);
  // No `listen` is needed, as the look-up examines only the file's type and owner and does not
  // connect.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(user_session_bus_address(), "unix:path=" + (runtime / "bus").string());
  // The variable wins, as it does for every session program.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/elsewhere", 1);
  // Nothing exists at this path: the variable's value is returned as it stands.
  EXPECT_EQ(user_session_bus_address(), "unix:path=/run/elsewhere");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  close(sock);
  fs::remove_all(runtime);
  EXPECT_EQ(user_session_bus_address(), "");
  EXPECT_EQ(object_path_for("com.morvella.desktop"), "/com/morvella/desktop");
  // Object paths allow no hyphen, so it becomes an underscore.
  EXPECT_EQ(object_path_for("org.example.my-app"), "/org/example/my_app");
}

}  // namespace
}  // namespace morvella::backend_gtk
