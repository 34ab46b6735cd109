/*
 * Runs the release server as a child process and talks to it through two files: routes go in as
 * JSON, and received requests come back as one JSON object per line. The certificates must exist
 * before the server is constructed.
 */
#include "update/testing/release_server.hpp"

#include <cstdlib>
#include <fstream>

namespace morvella::update::testing {

bool trust_test_certificates(const http::testing::TempDir& dir) {
  if (!http::testing::make_test_certificates(dir.path())) return false;
  ::setenv("SSL_CERT_FILE", dir.file("ca.pem").c_str(), 1);
  // The environment belongs to the whole process, so these changes outlast the call.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy"}) {
    ::unsetenv(name);
  }
  return true;
}

ReleaseServer::ReleaseServer(const http::testing::TempDir& dir)
    : routes_(dir.file("routes.json")), log_(dir.file("requests.log")) {
  // The routes file exists before the server starts, with no routes in it.
  set_routes(nlohmann::json::object());
  auto process = http::testing::ChildProcess::spawn(
      {"python3", "-S", std::string(MORVELLA_UPDATE_TESTING_DIR) + "/release_server.py", "--cert",
       dir.file("localhost.pem"), "--key", dir.file("localhost.key"), "--routes", routes_, "--log",
       log_},
      true);
  if (!process) return;
  auto line = process->read_line(20000);
  // "PORT 8443" gives 8443. Any other line, or none in time, leaves the port at 0 and running()
  // false.
  if (line && line->rfind("PORT ", 0) == 0) port_ = std::atoi(line->c_str() + 5);
  process_.emplace(std::move(*process));
}

void ReleaseServer::set_routes(const nlohmann::json& routes) {
  // Written aside and renamed, so that a request never reads a half-written file.
  const std::string next = routes_ + ".next";
  std::ofstream(next) << routes.dump();
  std::rename(next.c_str(), routes_.c_str());
}

std::vector<nlohmann::json> ReleaseServer::take_requests() {
  std::vector<nlohmann::json> requests;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) requests.push_back(nlohmann::json::parse(line));
  std::ofstream emptied(log_, std::ios::trunc);
  return requests;
}

}  // namespace morvella::update::testing
