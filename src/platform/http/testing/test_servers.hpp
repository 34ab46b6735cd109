#pragma once
// Loopback peers for the HTTP client's tests and benchmarks: a python3 HTTP(S) server, test
// certificates made with the openssl CLI, and a tinyproxy forward proxy. Each is a child
// process of the test, stopped (by its own process id) when the object goes away.

#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/testing/child_process.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::http::testing {

// The test toolbox under the names this folder's tests use.
using TempDir = ::morvella::testing::ScratchDir;
using ::morvella::testing::ChildProcess;

// The certificates of make_test_certs.sh, made in `dir`: "<dir>/<name>.pem" and ".key".
Status make_test_certificates(const std::string& dir);

class TestServer {
 public:
  // A plain HTTP server, or HTTPS with the given certificate and key.
  static Result<TestServer> start(const std::optional<std::string>& cert = std::nullopt,
                                  const std::optional<std::string>& key = std::nullopt);
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://localhost:PORT" (any host name may be passed).
  std::string url(const std::string& path, const std::string& host = "") const;
  // The next line the server printed about what it did (the /claimed route's "SENT" report).
  Result<std::string> next_report(int timeout_ms) { return process_.read_line(timeout_ms); }

 private:
  TestServer(ChildProcess process, int port, bool tls)
      : process_(std::move(process)), port_(port), tls_(tls) {}
  ChildProcess process_;
  int port_;
  bool tls_;
};

class Tinyproxy {
 public:
  // Runs tinyproxy on a free loopback port, configured and logging in `dir`.
  static Result<Tinyproxy> start(const std::string& dir);
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Everything the proxy has logged so far (its request lines name every CONNECT).
  std::string log() const;

 private:
  Tinyproxy(ChildProcess process, int port, std::string log_path)
      : process_(std::move(process)), port_(port), log_path_(std::move(log_path)) {}
  ChildProcess process_;
  int port_;
  std::string log_path_;
};

// A loopback port that nothing listens on at the moment of the call.
int unused_port();
// Waits until something accepts connections on the loopback port.
bool wait_for_port(int port, int timeout_ms);

}  // namespace morvella::http::testing
