#pragma once
// The loopback HTTPS release server of the update tests (release_server.py) as a child process:
// routes from a JSON file the test rewrites at will, every request logged with its headers.
// The certificates of make_test_certs.sh must be in `dir` ("localhost.pem", "localhost.key").

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/testing/test_servers.hpp"

namespace morvella::update::testing {

// Makes the test CA and the server's certificates in `dir`, trusts the CA through SSL_CERT_FILE
// and clears the proxy variables, so that requests go straight to the loopback server.
bool trust_test_certificates(const http::testing::TempDir& dir);

class ReleaseServer {
 public:
  explicit ReleaseServer(const http::testing::TempDir& dir);
  bool running() const { return port_ != 0; }
  int port() const { return port_; }

  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
  }
  void set_routes(const nlohmann::json& routes);
  // The requests received since the last call.
  std::vector<nlohmann::json> take_requests();

 private:
  std::string routes_;
  std::string log_;
  std::optional<http::testing::ChildProcess> process_;
  int port_ = 0;
};

}  // namespace morvella::update::testing
