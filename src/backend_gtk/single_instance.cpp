#include "backend_gtk/single_instance.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "backend_gtk/gobject_ptr.hpp"
#include "os/file_status.hpp"
#include "os/this_process.hpp"
#include "support/mutex.hpp"

namespace morvella::backend_gtk {
namespace {

using native::InstanceClaim;

// Connecting and taking the name: a few milliseconds on a healthy bus.
constexpr std::chrono::milliseconds kClaimTime{1000};
// How long a start waits for the running copy to take its request: its loop answers, so this
// is also how long a copy that is itself still starting may take to reach its loop (up to about
// 4 s measured on a busy two-core machine). A copy that answers no sooner hangs or is stopped,
// and the start then opens a window of its own rather than leave the user with none.
constexpr int kActivateTimeoutMs = 8000;
// The owner may be quitting while a start asks it: the start then tries to take the name again.
constexpr int kAttempts = 3;

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr guint32 kDoNotQueue = 4;  // RequestName flag
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// The desktop's standard interface; only Activate is served (nothing here opens files or runs
// named actions).
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Cancels its cancellable once the time is up, unless it is destroyed first.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit)
      : end_(std::chrono::steady_clock::now() + limit),
        cancellable_(g_cancellable_new()),
        thread_([this] { cancel_when_due(); }) {}
  ~Deadline() {
    {
      MutexLock lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  // The time left, as a GDBus call's own time-out (which must be positive).
  int remaining_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    return std::max<int>(1, static_cast<int>(left.count()));
  }

 private:
  void cancel_when_due() {
    MutexLock lock(mutex_);
    while (!done_) {
      if (!done_changed_.wait_until(lock, end_) && !done_) {
        g_cancellable_cancel(cancellable_.get());
        return;
      }
    }
  }

  std::chrono::steady_clock::time_point end_;
  GObjectPtr<GCancellable> cancellable_;
  Mutex mutex_;
  CondVar done_changed_;
  bool done_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: it starts once everything above exists
};

// A call to the bus itself, within the deadline.
GVariantPtr call_bus(GDBusConnection* connection, const char* method, GVariant* arguments,
                     const char* reply_type, const Deadline& deadline, GErrorPtr& error) {
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, kBus, kBusPath, kBus, method, arguments, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NONE, deadline.remaining_ms(), deadline.cancellable(), &raw));
  error.reset(raw);
  return reply;
}

// The launcher's startup-notification id travels with the request, so the running copy can
// take focus with the time of the user's click and end the launcher's busy cursor.
GVariant* platform_data() {
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  if (startup_id && *startup_id) {
    g_variant_builder_add(&data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  }
  return g_variant_builder_end(&data);
}

enum class HandOver { Done, OwnerGone, Refused, NoAnswer };

// The owner disconnected between our look-up and its answer.
HandOver gone_or_refused(const GErrorPtr& error) {
  bool gone = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
  return gone ? HandOver::OwnerGone : HandOver::Refused;
}

// Asks the name's owner to present its window, when it is this user's copy.
HandOver hand_over(GDBusConnection* connection, const std::string& application_id,
                   const std::string& path, const Deadline& deadline) {
  GErrorPtr error;
  // The owner's unique name, so that the uid check and the request reach the same process.
  GVariantPtr owner =
      call_bus(connection, "GetNameOwner", g_variant_new("(s)", application_id.c_str()), "(s)",
               deadline, error);
  if (!owner) return gone_or_refused(error);
  const char* unique_name = nullptr;
  g_variant_get(owner.get(), "(&s)", &unique_name);
  GVariantPtr uid = call_bus(connection, "GetConnectionUnixUser", g_variant_new("(s)", unique_name),
                             "(u)", deadline, error);
  if (!uid) return gone_or_refused(error);
  guint32 owner_uid = 0;
  g_variant_get(uid.get(), "(u)", &owner_uid);
  // Another user's copy on a bus that both can reach: never raised, never in the way.
  if (owner_uid != getuid()) return HandOver::Refused;

  GError* raw = nullptr;
  GVariantPtr done(g_dbus_connection_call_sync(
      connection, unique_name, path.c_str(), kApplicationInterface, "Activate",
      g_variant_new("(@a{sv})", platform_data()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kActivateTimeoutMs, nullptr, &raw));
  error.reset(raw);
  if (done) return HandOver::Done;
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return HandOver::NoAnswer;
  return gone_or_refused(error);
}

// One Activate in flight while the bus names its caller.
struct PendingActivate {
  std::weak_ptr<SingleInstance::Owner> owner;
  GDBusMethodInvocation* invocation;  // answered exactly once below
  std::string startup_id;
};

}  // namespace

struct SingleInstance::Owner {
  ActivateHandler activate;
};

namespace {

void on_caller_known(GObject* connection, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingActivate> pending(static_cast<PendingActivate*>(data));
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr));
  guint32 caller_uid = 0;
  if (reply) g_variant_get(reply.get(), "(u)", &caller_uid);
  if (!reply || caller_uid != getuid()) {
    g_dbus_method_invocation_return_dbus_error(pending->invocation,
                                               "org.freedesktop.DBus.Error.AccessDenied",
                                               "only the user's own starts reach this window");
    return;
  }
  // The start may end now; the window comes to the front after the answer.
  g_dbus_method_invocation_return_value(pending->invocation, nullptr);
  auto owner = pending->owner.lock();
  if (owner && owner->activate) owner->activate(pending->startup_id);
}

void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                    const gchar*, GVariant* parameters, GDBusMethodInvocation* invocation,
                    gpointer data) {
  // Activate is the only method of the introspection data, so GDBus routes nothing else here.
  auto* pending = new PendingActivate{*static_cast<std::weak_ptr<SingleInstance::Owner>*>(data),
                                      invocation, ""};
  GVariantPtr platform(g_variant_get_child_value(parameters, 0));
  const char* startup_id = nullptr;
  if (g_variant_lookup(platform.get(), "desktop-startup-id", "&s", &startup_id)) {
    pending->startup_id = startup_id;
  }
  // On a bus that other users can reach, only this user's starts may raise the window.
  g_dbus_connection_call(connection, kBus, kBusPath, kBus, "GetConnectionUnixUser",
                         g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_caller_known, pending);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

GDBusInterfaceInfo* application_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

}  // namespace

std::string user_session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return address;
  // The user's bus at its well-known place, when a user session manager provides one.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  std::string path = std::string(runtime) + "/bus";
  const auto info = os::link_status(path);
  if (!info || !info->is_socket() || info->owner != os::real_user()) return "";
  GCharPtr escaped(g_dbus_address_escape_value(path.c_str()));
  return std::string("unix:path=") + escaped.get();
}

std::string object_path_for(const std::string& application_id) {
  std::string path = "/" + application_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  registration_ = 0;
  if (connection_) {
    g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
    g_object_unref(connection_);
  }
  connection_ = nullptr;
  owner_.reset();
}

InstanceClaim SingleInstance::claim(const std::string& application_id, ActivateHandler activate) {
  release();
  std::string address = user_session_bus_address();
  if (address.empty() || !g_dbus_is_name(application_id.c_str()) ||
      g_dbus_is_unique_name(application_id.c_str())) {
    return InstanceClaim::Unclaimed;
  }
  Deadline deadline(kClaimTime);
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, deadline.cancellable(), nullptr);
  if (!connection_) return InstanceClaim::Unclaimed;

  // Served before the name is taken, so a start that finds the name also finds the object. The
  // handler runs on this thread's loop, the main one.
  owner_ = std::make_shared<Owner>(Owner{std::move(activate)});
  std::string path = object_path_for(application_id);
  registration_ = g_dbus_connection_register_object(
      connection_, path.c_str(), application_interface(), &kVTable,
      new std::weak_ptr<Owner>(owner_),
      [](gpointer data) { delete static_cast<std::weak_ptr<Owner>*>(data); }, nullptr);
  if (!registration_) {
    release();
    return InstanceClaim::Unclaimed;
  }

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    GErrorPtr error;
    GVariantPtr reply = call_bus(connection_, "RequestName",
                                 g_variant_new("(su)", application_id.c_str(), kDoNotQueue), "(u)",
                                 deadline, error);
    if (!reply) break;
    guint32 answer = 0;
    g_variant_get(reply.get(), "(u)", &answer);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) return InstanceClaim::Claimed;
    HandOver handed = hand_over(connection_, application_id, path, deadline);
    if (handed == HandOver::Done) {
      release();
      return InstanceClaim::HandedOver;
    }
    if (handed == HandOver::NoAnswer) {
      release();
      return InstanceClaim::Unanswered;
    }
    if (handed == HandOver::Refused) break;
  }
  release();
  return InstanceClaim::Unclaimed;
}

}  // namespace morvella::backend_gtk
