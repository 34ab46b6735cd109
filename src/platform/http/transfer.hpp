#pragma once
// One HTTP exchange on libcurl: a fresh easy handle driven by a multi handle on the calling
// thread, so that the caller can stop after the response head and then pull the body chunk by
// chunk. Nothing is shared with any other exchange: no connection, no cookie, no cache.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_types.hpp"
#include "platform/http/target_url.hpp"

namespace morvella::http {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

struct TransferSetup {
  const TargetUrl* url = nullptr;
  std::vector<std::string> header_lines;  // "name: value" as they go on the wire
  const TargetUrl* proxy = nullptr;       // none: a direct connection
  Deadline deadline;
  // Without a deadline, the exchange ends once no byte has arrived for this long.
  std::chrono::milliseconds stall_limit = kDefaultStallLimit;
  // A stop request wakes the exchange wherever it waits and ends it.
  std::stop_token stop;
  // The largest piece of a streamed body.
  std::size_t receive_buffer = kDefaultReceiveBuffer;
};

class Transfer {
 public:
  // Configures and starts the exchange; fails with a cause when libcurl refuses the setup.
  static Result<std::unique_ptr<Transfer>> start(const TransferSetup& setup);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs until the head of the final response (not an interim 1xx) has arrived. Fails with the
  // cause when the exchange ends first.
  Status wait_for_head();
  int status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }

  // The next piece of the body, valid until the next call; std::nullopt once the body has
  // ended. Fails with the cause.
  Result<std::optional<std::string_view>> next_chunk();
  // Hands the rest of the body to `sink`, one piece per read of the connection (every byte
  // found, up to the receive buffer), until the body ends or `sink` answers false. Fails with
  // the cause.
  Status stream_body(const std::function<bool(std::string_view)>& sink);

  // Why the exchange was cut short by a stall or a stop request; empty otherwise.
  const std::string& interruption() const { return interruption_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Wakes the exchange's wait for the network; libcurl allows it from any thread.
  struct WakeOnStop {
    CURLM* multi;
    void operator()() const noexcept { curl_multi_wakeup(multi); }
  };

  Transfer() = default;
  template <class Ready>
  void drive_until(Ready ready);
  // Ends the exchange when a stop was requested or nothing has arrived for the stall limit.
  bool interrupted();
  int poll_wait_ms() const;
  std::string failure_cause() const;

  // Keeps a streamed piece from libcurl for the read's piece, handing the piece over first
  // when it would grow past the receive buffer. False when the receiver stopped the body.
  bool gather(std::string_view piece);
  // Hands the gathered bytes to the receiver; false when it stopped the body.
  bool hand_over_gathered();

  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);

  CurlMulti multi_;
  CurlEasy easy_;
  CurlList header_list_;
  CurlList proxy_header_list_;
  std::string url_;
  std::string proxy_address_;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  bool head_done_ = false;
  int status_ = 0;
  HttpHeaders headers_;
  std::vector<HttpHeaders::Entry> head_entries_;  // the head being received

  std::string pending_;     // body bytes received but not yet handed out
  std::string handed_out_;  // the piece the caller holds now
  const std::function<bool(std::string_view)>* sink_ = nullptr;  // set while streaming
  std::size_t receive_buffer_ = kDefaultReceiveBuffer;
  std::string gathered_;  // the streamed bytes of the current read
  bool paused_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::string multi_failure_;

  std::optional<std::chrono::milliseconds> stall_limit_;  // none when a deadline is set
  Clock::time_point last_arrival_;
  std::stop_token stop_;
  std::string interruption_;
  // Declared after the multi handle it wakes, so that it goes first.
  std::optional<std::stop_callback<WakeOnStop>> wake_on_stop_;
};

}  // namespace morvella::http
