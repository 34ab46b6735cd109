// End-to-end tests of main-frame load failures on the real web view: which failures are
// reported and as what, that an HTTP error page is no failure, and that the program's error
// page keeps the failed URL (and its origin) and reloads it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "backend_gtk/gtk_web_view.hpp"
#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

int bound_socket(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no loopback socket";
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// A loopback port where nothing listens (it was free a moment ago).
int closed_port() {
  int port = 0;
  close(bound_socket(&port));
  return port;
}

// Answers every connection with `answer`, or resets it when `answer` is empty.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = bound_socket(&port_);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      char request[4096];
      (void)!recv(client, request, sizeof request, 0);
      if (answer_.empty()) {
        linger reset{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      } else {
        (void)!send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      }
      close(client);
    }
  }
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Accepts connections and never answers them: a load to it waits until something ends it.
class SilentServer {
 public:
  SilentServer() {
    fd_ = bound_socket(&port_);
    listen(fd_, 8);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) continue;
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    for (int client : clients_) close(client);
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return clients_.size();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The HTTPS test server of the client tests with a self-signed certificate for 127.0.0.1: its
// issuer is known to no one.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    const char* source = std::getenv("MORVELLA_SOURCE_DIR");
    std::string testing = std::string(source ? source : ".") + "/src/platform/http/testing";
    char pattern[] = "/tmp/morvella-certs-XXXXXX";
    dir_ = mkdtemp(pattern);
    shell("cd " + dir_ +
          " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
          " -keyout unknown-issuer.key -out unknown-issuer.pem -days 2 -subj /CN=127.0.0.1"
          " -addext subjectAltName=IP:127.0.0.1 2>/dev/null");
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      execlp("python3", "python3", (testing + "/http_test_server.py").c_str(), "--cert",
             (dir_ + "/unknown-issuer.pem").c_str(), "--key",
             (dir_ + "/unknown-issuer.key").c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[64] = {};
    if (fgets(line, sizeof line, lines)) port_ = std::atoi(line + 5);  // "PORT n"
    fclose(lines);
  }
  ~UntrustedTlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    shell("rm -rf " + dir_);
  }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Outcome {
  std::vector<native::LoadFailure> failures;
  std::vector<std::string> finished;
  std::vector<native::ScriptMessage> messages;
};

// Opens one web view and loads `urls` in turn, each one after `done` says the previous one is
// over; returns what each load reported. `react` may drive the web view further.
std::vector<Outcome> run_scenario(const std::vector<std::string>& urls,
                                  std::function<bool(native::WebView&, const Outcome&)> done) {
  std::vector<Outcome> outcomes(urls.size());
  size_t current = 0;
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  auto report = [&] {
    if (!done(*view, outcomes[current])) return;
    if (++current == urls.size()) {
      app().exit(0);
    } else {
      // Started from the loop, not from inside the engine's signal.
      app().post([&, next = current] { view->load_url(urls[next]); });
    }
  };
  run_loop(
      [&] {
        native::WindowOptions window_options;
        window_options.title = "load failure test";
        window = std::move(*app().create_window(window_options));
        view = std::move(*app().create_web_view(*window, native::WebViewOptions{}));
        native::WebViewCallbacks callbacks;
        callbacks.load_failed = [&](const native::LoadFailure& failure) {
          outcomes[current].failures.push_back(failure);
          report();
        };
        callbacks.page_load = [&](native::PageLoadPhase phase, const std::string& loaded) {
          if (phase == native::PageLoadPhase::Finished)
            outcomes[current].finished.push_back(loaded);
          report();
        };
        callbacks.script_message = [&](const native::ScriptMessage& message) {
          outcomes[current].messages.push_back(message);
          report();
        };
        view->set_callbacks(std::move(callbacks));
        view->load_url(urls[0]);
      },
      40);
  view.reset();
  window.reset();
  return outcomes;
}

bool any_report(native::WebView&, const Outcome& o) {
  return !o.failures.empty() || !o.finished.empty();
}

TEST(GtkLoadFailure, TransportFailuresAreReportedAsDataAndHttpErrorsAreNot) {
  using Kind = native::LoadErrorKind;
  LoopbackServer resetting("");
  LoopbackServer gateway(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: 13\r\n"
      "Connection: close\r\n\r\n<h1>503</h1>\n");
  UntrustedTlsServer untrusted;
  std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  struct Case {
    std::string url;
    std::optional<Kind> kind;  // none: the page loads
  } cases[] = {
      {refused, Kind::ConnectionRefused},
      {resetting.url(), Kind::ConnectionReset},
      {"http://nothing-here.invalid/", Kind::NameResolution},
      {untrusted.url(), Kind::Tls},
      {gateway.url(), std::nullopt},
  };
  std::vector<std::string> urls;
  for (const auto& c : cases) urls.push_back(c.url);
  std::vector<Outcome> outcomes = run_scenario(urls, any_report);
  for (size_t i = 0; i < urls.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& outcome = outcomes[i];
    SCOPED_TRACE(c.url);
    if (!c.kind) {
      EXPECT_TRUE(outcome.failures.empty());
      EXPECT_EQ(outcome.finished, std::vector<std::string>{c.url});
      continue;
    }
    ASSERT_EQ(outcome.failures.size(), 1u);
    const auto& failure = outcome.failures[0];
    EXPECT_EQ(failure.url, c.url);
    EXPECT_EQ(failure.kind, *c.kind) << failure.message;
    EXPECT_FALSE(failure.message.empty());
    if (failure.kind == Kind::Tls) {
      EXPECT_EQ(failure.certificate_problems,
                std::vector<native::CertificateProblem>{native::CertificateProblem::UnknownIssuer});
    } else {
      EXPECT_TRUE(failure.certificate_problems.empty());
    }
  }
}

TEST(GtkLoadFailure, TheErrorPageKeepsTheFailedUrlAndItsOriginAndReloadLoadsItAgain) {
  std::string origin = "http://127.0.0.1:" + std::to_string(closed_port());
  std::string url = origin + "/app?x=1";
  const std::string page =
      "<script>window.ipc.postMessage(location.href + ' ' + location.origin)</script>";
  Outcome outcome = run_scenario({url}, [&](native::WebView& view, const Outcome& o) {
    if (o.failures.size() == 1 && o.messages.empty()) view.show_error_page(page, url);
    if (o.messages.size() == 1 && o.failures.size() == 1) view.reload();
    return o.failures.size() == 2;
  })[0];
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0].body, url + " " + origin);
  EXPECT_EQ(outcome.messages[0].frame_url, url);
  EXPECT_EQ(outcome.failures[1].url, url);
  EXPECT_TRUE(outcome.finished.empty());  // the error page is no page load
}

// A load that the engine ends as cancelled while it waits for the server is a failure, which
// the window answers with its error page and retries; a load cancelled because another
// navigation replaced it is not.
TEST(GtkLoadFailure, ACancelledLoadIsAFailureUnlessAnotherNavigationReplacedIt) {
  LoopbackServer answering(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n"
      "Connection: close\r\n\r\nok\n");
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by another navigation" : "cancelled by the engine");
    SilentServer silent;
    Outcome outcome;
    std::unique_ptr<native::Window> window;
    std::unique_ptr<native::WebView> view;
    run_loop([&] {
      window = std::move(*app().create_window(native::WindowOptions{}));
      view = std::move(*app().create_web_view(*window, native::WebViewOptions{}));
      native::WebViewCallbacks callbacks;
      callbacks.load_failed = [&](const native::LoadFailure& failure) {
        outcome.failures.push_back(failure);
        app().exit(0);
      };
      callbacks.page_load = [&](native::PageLoadPhase phase, const std::string& loaded) {
        if (phase != native::PageLoadPhase::Finished) return;
        outcome.finished.push_back(loaded);
        app().exit(0);
      };
      view->set_callbacks(std::move(callbacks));
      WebKitWebView* engine_view = dynamic_cast<GtkWebViewImpl&>(*view).gtk_view();
      static bool started = false;  // the engine reports the load as started
      started = false;
      g_signal_connect(engine_view, "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_STARTED) started = true;
                       }),
                       nullptr);
      view->load_url(silent.url());
      // Once the load has started and its request waits at the server: end it as the engine
      // does, or replace it.
      poll_until([&, engine_view] {
        if (!started || silent.connections() == 0) return false;
        if (replaced) {
          view->load_url(answering.url());
        } else {
          webkit_web_view_stop_loading(engine_view);
        }
        return true;
      });
    });
    if (replaced) {
      EXPECT_TRUE(outcome.failures.empty());
      EXPECT_EQ(outcome.finished, std::vector<std::string>{answering.url()});
    } else {
      ASSERT_EQ(outcome.failures.size(), 1u);
      EXPECT_EQ(outcome.failures[0].url, silent.url());
      EXPECT_EQ(outcome.failures[0].kind, native::LoadErrorKind::OtherTransport);
      EXPECT_FALSE(outcome.failures[0].message.empty());
    }
    view.reset();
    window.reset();
  }
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
