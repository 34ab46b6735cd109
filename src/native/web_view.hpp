#pragma once
// A web view filling a native window. Created by `Application::create_web_view`, used on the
// main thread only (answers to scheme requests may come from any thread).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/window.hpp"
#include "support/header_list.hpp"

namespace morvella::native {

using HeaderList = morvella::HeaderList;  // in arrival order; names without regard to case

// A script installed before anything loads; runs at document start in insertion order.
struct UserScript {
  std::string source;
  bool main_frame_only = true;
};

struct SchemeRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::vector<uint8_t> body;
  // Set when the engine holds a body the backend cannot read safely (for example a Blob); the
  // body is then empty and the request must be refused, never crash the host.
  bool body_unreadable = false;
};

struct SchemeResponse {
  uint16_t status = 200;
  HeaderList headers;  // Content-Type must be among them to reach the page
  std::vector<uint8_t> body;
};

// Answers one scheme request. Callable from any thread; only the first call counts.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A message posted by a page through `window.ipc.postMessage`. The backend itself defines
// `window.ipc` (a frozen object whose `postMessage(text)` delivers `text` here) in every frame,
// before the first user script runs; user scripts must not define `window.ipc` themselves.
struct ScriptMessage {
  std::string body;       // the posted text
  std::string frame_url;  // URL of the sending frame, recorded where the page cannot forge it
};

enum class PageLoadPhase { Started, Finished };

// Why a main-frame load got no answer from the server at all.
enum class LoadErrorKind {
  NameResolution,      // the host name could not be resolved
  ConnectionRefused,   // nothing listens at the address
  ConnectionReset,     // the connection was closed or reset before an answer
  TimedOut,            // no answer in time
  NetworkUnreachable,  // no route to the host or no network
  Tls,                 // the secure connection failed (see `certificate_problems`)
  OtherTransport,      // any other failure on the way to the server
};

// What is wrong with a server's certificate, when a TLS failure names it.
enum class CertificateProblem { UnknownIssuer, WrongHost, NotYetValid, Expired, Revoked, Insecure };

// A main-frame load that failed on the way to the server. Not load failures: an HTTP error
// status (the server answered; its page is shown), a load cancelled by another navigation, a
// navigation refused by policy or turned into a download.
struct LoadFailure {
  std::string url;  // the URL that was being loaded
  LoadErrorKind kind = LoadErrorKind::OtherTransport;
  std::string message;                                   // the engine's own text, unchanged
  std::vector<CertificateProblem> certificate_problems;  // only for `Tls`
};

// Why the engine's content process behind a web view ended.
enum class ContentProcessEnd {
  Crashed,      // it died (a signal, a fault)
  OutOfMemory,  // the engine ended it for using too much memory
  Other,        // ended on purpose (by the engine or through its interface)
};

struct WebViewCallbacks {
  // Offered every navigation request; returning false cancels it.
  std::function<bool(const std::string& url)> navigation;
  std::function<void(PageLoadPhase, const std::string& url)> page_load;
  std::function<void(const ScriptMessage&)> script_message;
  // A main-frame load failed (see `LoadFailure`). When set, the engine shows nothing of its own
  // for the failure: the view keeps what it showed until `show_error_page` or another load.
  std::function<void(const LoadFailure&)> load_failed;
  // The system reports that the network is available (again, or changed while available).
  std::function<void()> network_available;
  // The content process that showed the page ended; the view shows nothing until it is told to
  // reload or load. Unset: the backend reloads the page at once by itself.
  std::function<void(ContentProcessEnd)> content_process_ended;
};

// Which web data store keeps a web view's cookies, local storage and caches.
struct DataStore {
  enum class Kind {
    Default,    // the application's persistent store
    Ephemeral,  // kept in memory: nothing outlives the process
    Directory,  // a persistent store rooted at `directory`
  };
  Kind kind = Kind::Default;
  // Default: the application's data directory, which keeps its cookies, local storage and other
  // site data across launches (empty: nothing is kept on disk, everything stays in memory).
  // Directory: the store's root, which keeps its cookies and caches too. Session cookies (no
  // expiry) are never kept.
  std::string directory;
  // Default: the application's cache directory, for the engine's caches (empty: `directory`).
  std::string cache_directory;
};

struct WebViewOptions {
  std::string label;
  std::string url;
  std::optional<std::string> user_agent;
  std::vector<UserScript> scripts;
  std::map<std::string, SchemeHandler> scheme_handlers;  // scheme name → handler
  DataStore data_store;
  bool javascript_disabled = false;
  bool drag_drop_enabled = true;  // drags become window drag-drop events, the engine never drops
  std::optional<std::string> proxy_url;
  bool automation = false;  // HOST_WEBVIEW_AUTOMATION=true
  std::optional<uint32_t> background_rgba;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void set_callbacks(WebViewCallbacks callbacks) = 0;
  virtual std::string url() const = 0;
  virtual void load_url(const std::string& url) = 0;
  virtual void reload() = 0;
  // Shows `html` in place of the page at `failed_url`: the view's URL stays `failed_url`, the
  // document has that URL's origin (so the bridge treats it exactly as that page), the user
  // scripts run in it as in any document, and `reload()` or the page's own `location.reload()`
  // load `failed_url` again. Its loads are not reported as page loads. `html` must load nothing
  // itself: relative references would resolve against `failed_url`.
  virtual void show_error_page(const std::string& html, const std::string& failed_url) = 0;
  // Evaluates script in the main frame's page world; the result is discarded.
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void print() = 0;
  virtual void set_zoom(double factor) = 0;
  virtual PhysicalSize size() const = 0;
  virtual PhysicalPosition position() const = 0;  // relative to the window's content area
};

}  // namespace morvella::native
