#include "platform/http/testing/test_servers.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace morvella::http::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "morvella-http-XXXXXX";
  if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                         bool capture_stdout) {
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_stdout) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ChildProcess child;
  const int rc = posix_spawnp(&child.pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (capture_stdout) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (capture_stdout) ::close(pipe_fds[0]);
    child.pid_ = -1;
    return fail("could not start " + argv[0]);
  }
  child.stdout_fd_ = capture_stdout ? pipe_fds[0] : -1;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    buffered_ = std::move(other.buffered_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

Result<std::string> ChildProcess::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return fail("no line in time");
    char buffer[4096];
    const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) return fail("output ended");
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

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

std::string Tinyproxy::log() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace morvella::http::testing
