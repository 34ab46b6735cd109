// Download throughput of the outbound HTTP client beside the curl command-line tool: both fetch
// the same 256 MiB body from a loopback server that this program runs itself, in turns, and
// the best of several rounds counts for each. The client streams the body through its chunk
// callback, as the updater's download does; the pull form (`next_chunk`, which buffers) is
// measured too. CPU times are the best of the rounds as well (the client's thread; the curl
// process, start-up included), and depend far less on what else the machine is doing.
//
//   figure http_download_client = N MiB/s
//   figure http_download_client_pull = N MiB/s
//   figure http_download_curl_cli = N MiB/s
//   figure http_download_ratio = R x
//   figure http_download_client_cpu = N ms
//   figure http_download_client_pull_cpu = N ms
//   figure http_download_curl_cli_cpu = N ms

#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.hpp"

extern char** environ;

namespace {

constexpr std::size_t kBodySize = 256u * 1024 * 1024;
constexpr int kRounds = 5;
constexpr double kMiB = 1024.0 * 1024.0;

// Answers every connection with the same response: a 200 head and kBodySize bytes.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("loopback server");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/archive"; }

 private:
  void serve() {
    std::vector<char> block(1024 * 1024, 'u');
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
        "Content-Length: " +
        std::to_string(kBodySize) + "\r\n\r\n";
    while (!stopping_) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      bool ok = ::send(client, head.data(), head.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(head.size());
      for (std::size_t sent = 0; ok && sent < kBodySize;) {
        const std::size_t want = std::min(block.size(), kBodySize - sent);
        const ssize_t n = ::send(client, block.data(), want, MSG_NOSIGNAL);
        ok = n > 0;
        if (ok) sent += static_cast<size_t>(n);
      }
      ::close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double cpu_seconds(const rusage& usage) {
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}
double thread_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return cpu_seconds(usage);
}

struct Round {
  double mib_per_s = 0;  // 0: the download failed
  double cpu_s = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One download through the client: streamed through the chunk callback, or pulled.
Round client_round(const std::string& url, bool stream) {
  using namespace morvella::http;
  const double cpu_start = thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto client = HttpClient::build(HttpClientOptions{});
  if (!client) return {};
  HttpRequest request;
  request.url = url;
  request.headers.append("Accept", "application/octet-stream");
  auto response = client->send(request);
  if (!response) {
    std::fprintf(stderr, "client: %s\n", response.error().text().c_str());
    return {};
  }
  std::size_t received = 0;
  if (stream) {
    auto streamed = response->stream_body([&](std::string_view piece) {
      received += piece.size();
      return true;
    });
    if (!streamed) {
      std::fprintf(stderr, "client: %s\n", streamed.error().text().c_str());
      return {};
    }
  } else {
    for (;;) {
      auto chunk = response->next_chunk();
      if (!chunk) {
        std::fprintf(stderr, "client: %s\n", chunk.error().text().c_str());
        return {};
      }
      if (!*chunk) break;
      received += (*chunk)->size();
    }
  }
  if (received != kBodySize) return {};
  return {static_cast<double>(received) / kMiB / seconds_since(start),
          thread_cpu_seconds() - cpu_start};
}

// One download by the curl tool, by its own total time (without its start-up).
Round curl_round(const std::string& url) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  const char* argv[] = {"curl",
                        "--silent",
                        "--show-error",
                        "--output",
                        "/dev/null",
                        "--write-out",
                        "%{size_download} %{time_total}",
                        url.c_str(),
                        nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while (rc == 0 && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  rusage usage{};
  if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid || status != 0) return {};
  double size = 0, total = 0;
  if (std::sscanf(out.c_str(), "%lf %lf", &size, &total) != 2 || total <= 0) return {};
  if (size != static_cast<double>(kBodySize)) return {};
  return {size / kMiB / total, cpu_seconds(usage)};
}

}  // namespace

int main() {
  // The loopback server is reached directly whatever the environment says.
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
  LoopbackServer server;
  Round client, pull, curl{0, 1e9};
  client.cpu_s = pull.cpu_s = 1e9;
  auto keep_best = [](Round& best, const Round& round) {
    if (round.mib_per_s <= 0) return false;
    best.mib_per_s = std::max(best.mib_per_s, round.mib_per_s);
    best.cpu_s = std::min(best.cpu_s, round.cpu_s);
    return true;
  };
  for (int round = 0; round < kRounds; ++round) {
    if (!keep_best(curl, curl_round(server.url())) ||
        !keep_best(client, client_round(server.url(), true)) ||
        !keep_best(pull, client_round(server.url(), false))) {
      std::fprintf(stderr, "a download failed\n");
      return 1;
    }
  }
  std::printf("figure http_download_client = %.0f MiB/s\n", client.mib_per_s);
  std::printf("figure http_download_client_pull = %.0f MiB/s\n", pull.mib_per_s);
  std::printf("figure http_download_curl_cli = %.0f MiB/s\n", curl.mib_per_s);
  std::printf("figure http_download_ratio = %.2f x\n", client.mib_per_s / curl.mib_per_s);
  std::printf("figure http_download_client_cpu = %.0f ms\n", client.cpu_s * 1000);
  std::printf("figure http_download_client_pull_cpu = %.0f ms\n", pull.cpu_s * 1000);
  std::printf("figure http_download_curl_cli_cpu = %.0f ms\n", curl.cpu_s * 1000);
  return 0;
}
