#include "platform/http/testing/test_servers.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/testing/file_io.hpp"

namespace morvella::http::testing {

Status make_test_certificates(const std::string& dir) {
  const std::string command =
      std::string(MORVELLA_HTTP_TESTING_DIR) + "/make_test_certs.sh '" + dir + "'";
  if (std::system(command.c_str()) != 0) return fail("making test certificates failed");
  return {};
}

Result<TestServer> TestServer::start(const std::optional<std::string>& cert,
                                     const std::optional<std::string>& key) {
  std::vector<std::string> argv{"python3", "-S",
                                std::string(MORVELLA_HTTP_TESTING_DIR) + "/http_test_server.py"};
  if (cert && key) argv.insert(argv.end(), {"--cert", *cert, "--key", *key});
  auto process = ChildProcess::spawn(argv, true);
  if (!process) return process.error();
  auto line = process->read_line(10000);
  if (!line) return line.error();
  if (line->rfind("PORT ", 0) != 0) return fail("unexpected server output: " + *line);
  return TestServer(std::move(*process), std::atoi(line->c_str() + 5), cert.has_value());
}

std::string TestServer::url(const std::string& path, const std::string& host) const {
  const std::string name = host.empty() ? (tls_ ? "localhost" : "127.0.0.1") : host;
  return std::string(tls_ ? "https://" : "http://") + name + ":" + std::to_string(port_) + path;
}

int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool wait_for_port(int port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Result<Tinyproxy> Tinyproxy::start(const std::string& dir) {
  const int port = unused_port();
  const std::string config = dir + "/tinyproxy.conf";
  const std::string log = dir + "/tinyproxy.log";
  {
    std::ofstream out(config);
    out << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nLogFile \"" << log
        << "\"\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n";
  }
  auto process = ChildProcess::spawn({"tinyproxy", "-d", "-c", config}, false);
  if (!process) return process.error();
  if (!wait_for_port(port, 10000)) return fail("tinyproxy did not start");
  return Tinyproxy(std::move(*process), port, log);
}

std::string Tinyproxy::log() const { return ::morvella::testing::read_file(log_path_); }

}  // namespace morvella::http::testing
