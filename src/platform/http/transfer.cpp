#include "platform/http/transfer.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace morvella::http {
namespace {

// The smallest receive buffer: one TLS record, the most libcurl hands out per write over TLS.
constexpr std::size_t kSmallestReceiveBuffer = 16 * 1024;
// Beyond this many buffered body bytes the transfer pauses until the caller reads. A larger
// buffer costs more than it saves: copying into megabytes that have left the cache took a third
// of the client's time. (Callers that stream the body skip this buffer altogether.)
constexpr std::size_t kMaxPendingBody = 512 * 1024;
// TLS 1.2 at least, TLS 1.3 at most.
constexpr long kTlsVersions =
    static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Certificates are judged against the system's trust: OpenSSL's default verify locations,
// which SSL_CERT_FILE and SSL_CERT_DIR may point elsewhere. No bundle of libcurl's own.
CURLcode use_system_trust(CURL*, void* ssl_ctx, void*) {
  if (SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx)) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

bool exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string default_trust_location(const char* env_name, const char* fallback) {
  const char* value = std::getenv(env_name);
  return value ? value : fallback;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

CurlList make_list(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const auto& line : lines) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = grown;
  }
  return CurlList(list);
}

}  // namespace

Result<std::unique_ptr<Transfer>> Transfer::start(const TransferSetup& setup) {
  initialise_curl_once();
  std::unique_ptr<Transfer> t(new Transfer());
  t->multi_.reset(curl_multi_init());
  t->easy_.reset(curl_easy_init());
  if (!t->multi_ || !t->easy_) return fail("could not create a transfer");
  CURL* e = t->easy_.get();
  const TargetUrl& url = *setup.url;
  t->url_ = url.href_without_fragment();

  // libcurl's own Host header is switched off ("Host:" first in the list) so that ours keeps
  // its place and lower-case name; libcurl adds no Accept or User-Agent since ours are there.
  std::vector<std::string> lines{"Host:"};
  lines.insert(lines.end(), setup.header_lines.begin(), setup.header_lines.end());
  t->header_list_ = make_list(lines);
  t->proxy_header_list_ = make_list({"Proxy-Connection:"});
  if (!t->header_list_ || !t->proxy_header_list_) return fail("out of memory");

  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(e, option, value) == CURLE_OK;
  };
  set(CURLOPT_ERRORBUFFER, t->error_buffer_);
  set(CURLOPT_URL, t->url_.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed one hop at a time by the client
  set(CURLOPT_PATH_AS_IS, 1L);      // the URL is already in its serialised form
  set(CURLOPT_NOSIGNAL, 1L);
  // A name lookup still running when the exchange is dropped (stopped at exit) is left to end on
  // its own thread; libcurl would otherwise wait for the resolver there.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));  // ALPN: "http/1.1" only
  set(CURLOPT_SSL_ENABLE_ALPN, 1L);
  set(CURLOPT_SSLVERSION, kTlsVersions);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  set(CURLOPT_SSL_CTX_FUNCTION, &use_system_trust);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_HTTPHEADER, t->header_list_.get());
  set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  set(CURLOPT_PROXYHEADER, t->proxy_header_list_.get());
  set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  set(CURLOPT_HEADERDATA, t.get());
  set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  set(CURLOPT_WRITEDATA, t.get());
  // A plain connection is read this much at a time; over TLS each read still yields one record.
  t->receive_buffer_ =
      std::clamp<std::size_t>(setup.receive_buffer, kSmallestReceiveBuffer, CURL_MAX_READ_SIZE);
  set(CURLOPT_BUFFERSIZE, static_cast<long>(t->receive_buffer_));
  // No limit of libcurl's own on connecting: only the caller's deadline counts.
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
  if (setup.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *setup.deadline - std::chrono::steady_clock::now());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left.count())));
  } else {
    t->stall_limit_ = setup.stall_limit;
  }

  // The proxy is chosen by the client; an explicit value (even "") keeps libcurl from reading
  // the proxy variables, and an empty NO_PROXY keeps it from reading that one.
  set(CURLOPT_NOPROXY, "");
  if (setup.proxy) {
    const TargetUrl& proxy = *setup.proxy;
    t->proxy_address_ = proxy.scheme + "://" + proxy.host + ":" + std::to_string(proxy.port);
    set(CURLOPT_PROXY, t->proxy_address_.c_str());
    if (!proxy.username.empty() || !proxy.password.empty()) {
      set(CURLOPT_PROXYUSERNAME, proxy.username.c_str());
      set(CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
    // https targets go through a CONNECT tunnel; TLS then runs end to end with the target.
    set(CURLOPT_HTTPPROXYTUNNEL, url.scheme == "https" ? 1L : 0L);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_PROXY_SSLVERSION, kTlsVersions);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    const std::string file =
        default_trust_location(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const std::string dir =
        default_trust_location(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    set(CURLOPT_PROXY_CAINFO, exists(file) ? file.c_str() : nullptr);
    set(CURLOPT_PROXY_CAPATH, exists(dir) ? dir.c_str() : nullptr);
  } else {
    set(CURLOPT_PROXY, "");
  }
  if (!ok) return fail("the transfer could not be configured");
  if (curl_multi_add_handle(t->multi_.get(), e) != CURLM_OK) {
    return fail("the transfer could not be started");
  }
  t->last_arrival_ = Clock::now();
  t->stop_ = setup.stop;
  t->wake_on_stop_.emplace(setup.stop, WakeOnStop{t->multi_.get()});
  return t;
}

Transfer::~Transfer() {
  wake_on_stop_.reset();  // waits for a wake-up that is running on another thread
  if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
  easy_.reset();  // before the multi handle it belonged to
}

template <class Ready>
void Transfer::drive_until(Ready ready) {
  while (!finished_) {
    int running = 0;
    const CURLMcode code = curl_multi_perform(multi_.get(), &running);
    if (code != CURLM_OK) {
      multi_failure_ = curl_multi_strerror(code);
      finished_ = true;
      return;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE) {
        finished_ = true;
        result_ = message->data.result;
      }
    }
    // A streamed read ends here: what it found goes to the receiver as one piece.
    if (sink_ != nullptr && !hand_over_gathered()) {
      multi_failure_ = "the receiver stopped the body";
      finished_ = true;
      return;
    }
    if (finished_ || interrupted() || ready()) return;
    // libcurl shortens the wait to its own next deadline; a stop request wakes it at once.
    if (curl_multi_poll(multi_.get(), nullptr, 0, poll_wait_ms(), nullptr) != CURLM_OK) {
      multi_failure_ = "waiting for the network failed";
      finished_ = true;
    }
  }
}

bool Transfer::interrupted() {
  if (stop_.stop_requested()) {
    interruption_ = kStoppedReason;
  } else if (stall_limit_ && Clock::now() - last_arrival_ >= *stall_limit_) {
    interruption_ = stalled_reason(*stall_limit_);
  } else {
    return false;
  }
  multi_failure_ = interruption_;
  finished_ = true;
  return true;
}

int Transfer::poll_wait_ms() const {
  constexpr int kLongestWait = 1000;
  if (!stall_limit_) return kLongestWait;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(last_arrival_ + *stall_limit_ - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 1, kLongestWait));
}

std::string Transfer::failure_cause() const {
  if (!multi_failure_.empty()) return multi_failure_;
  if (error_buffer_[0] != '\0') return error_buffer_;
  return curl_easy_strerror(result_);
}

Status Transfer::wait_for_head() {
  drive_until([&] { return head_done_; });
  if (head_done_) return {};
  if (finished_ && (result_ != CURLE_OK || !multi_failure_.empty())) return fail(failure_cause());
  return fail("the connection closed before the response head");
}

Result<std::optional<std::string_view>> Transfer::next_chunk() {
  // The buffers swap roles: the one handed out last time is refilled; neither is reallocated
  // once it has grown to the usual size.
  handed_out_.clear();
  if (pending_.empty() && !finished_) drive_until([&] { return !pending_.empty(); });
  if (!pending_.empty()) {
    handed_out_.swap(pending_);
    if (paused_) {
      paused_ = false;
      // The time the caller kept the transfer paused is no stall of the server's.
      last_arrival_ = Clock::now();
      // Resuming may hand over the held-back bytes at once, into the now empty buffer.
      curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
    }
    return std::optional<std::string_view>(handed_out_);
  }
  if (result_ != CURLE_OK || !multi_failure_.empty()) return fail(failure_cause());
  return std::optional<std::string_view>();
}

Status Transfer::stream_body(const std::function<bool(std::string_view)>& sink) {
  // What arrived with the head (or before a pause) goes first, in pieces no larger than a read's.
  for (std::size_t at = 0; at < pending_.size(); at += receive_buffer_) {
    if (!sink(std::string_view(pending_).substr(at, receive_buffer_))) {
      return fail("the receiver stopped the body");
    }
  }
  pending_.clear();
  gathered_.reserve(receive_buffer_);
  sink_ = &sink;
  if (paused_) {
    paused_ = false;
    last_arrival_ = Clock::now();
    curl_easy_pause(easy_.get(), CURLPAUSE_CONT);
  }
  drive_until([] { return false; });
  sink_ = nullptr;
  if (result_ != CURLE_OK || !multi_failure_.empty()) return fail(failure_cause());
  return {};
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t length = size * count;
  t->last_arrival_ = Clock::now();
  if (t->head_done_) return length;  // trailers of a chunked body
  const std::string_view line = trim_line(std::string_view(data, length));
  auto& entries = t->head_entries_;
  if (line.rfind("HTTP/", 0) == 0) {
    // A new head: an interim 1xx answer is replaced by the one that follows.
    entries.clear();
    const auto space = line.find(' ');
    const std::string code =
        space == std::string_view::npos ? "" : std::string(line.substr(space + 1, 3));
    t->status_ = std::atoi(code.c_str());
  } else if (line.empty()) {
    if (t->status_ >= 200 || t->status_ < 100) {
      t->head_done_ = true;
      for (auto& [name, value] : entries) t->headers_.append(std::move(name), std::move(value));
      entries.clear();
    }
  } else if ((line.front() == ' ' || line.front() == '\t') && !entries.empty()) {
    // An obsolete folded line continues the previous value.
    entries.back().second += " ";
    entries.back().second += trim_spaces(line);
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    entries.emplace_back(std::string(line.substr(0, colon)),
                         std::string(trim_spaces(line.substr(colon + 1))));
  }
  return length;
}

bool Transfer::gather(std::string_view piece) {
  if (gathered_.size() + piece.size() > receive_buffer_ && !hand_over_gathered()) return false;
  gathered_.append(piece);
  return true;
}

bool Transfer::hand_over_gathered() {
  if (gathered_.empty()) return true;
  const bool go_on = (*sink_)(gathered_);
  gathered_.clear();
  // Counted after the receiver's work, which is no stall of the server's either.
  last_arrival_ = Clock::now();
  return go_on;
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  if (t->sink_ != nullptr) {
    t->last_arrival_ = Clock::now();
    // Any other count than the piece's size ends the transfer with a write error.
    return t->gather(std::string_view(data, size * count)) ? size * count : 0;
  }
  t->last_arrival_ = Clock::now();
  if (t->pending_.size() >= kMaxPendingBody) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->pending_.append(data, size * count);
  return size * count;
}

}  // namespace morvella::http
