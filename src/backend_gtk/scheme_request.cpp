#include "backend_gtk/scheme_request.hpp"

#include <libsoup/soup.h>

#include <atomic>

#include "backend_gtk/fault_guard.hpp"
#include "backend_gtk/gobject_ptr.hpp"

namespace morvella::backend_gtk {
namespace {

bool read_all(GInputStream* stream, std::vector<uint8_t>& out) {
  uint8_t chunk[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), chunk, chunk + n);
  }
}

bool valid_header_text(const std::string& text) {
  return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos;
}

// One answer travelling to the main thread.
struct Delivery {
  enum class Kind { Answer, Fail, ReleaseOnly };
  WebKitURISchemeRequest* request;  // one reference, released on the main thread
  std::weak_ptr<bool> view_alive;
  Kind kind;
  std::optional<native::SchemeResponse> response;  // for Kind::Answer
};

void finish(Delivery& delivery) {
  if (delivery.kind == Delivery::Kind::ReleaseOnly) return;
  if (delivery.view_alive.expired()) return;  // the web view is gone: nothing to answer
  if (delivery.kind == Delivery::Kind::Fail) {
    fail_scheme_request(delivery.request, "the request was not answered");
    return;
  }
  native::SchemeResponse& answer = *delivery.response;
  // The bytes hand the body over without copying it (a large answer would be copied whole).
  auto* body = new std::vector<uint8_t>(std::move(answer.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer owned) { delete static_cast<std::vector<uint8_t>*>(owned); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), answer.status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string content_type;
  for (const auto& [name, value] : answer.headers) {
    if (name.empty() || !valid_header_text(name) || !valid_header_text(value)) continue;
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (equals_ignoring_case(name, "Content-Type")) content_type = value;
  }
  if (!content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(delivery.request, response.get());
}

void deliver(Delivery* delivery) {
  // Runs at once on the main thread, or is queued to it from any other thread.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        finish(*static_cast<Delivery*>(data));
        return G_SOURCE_REMOVE;
      },
      delivery,
      [](gpointer data) {
        auto* d = static_cast<Delivery*>(data);
        g_object_unref(d->request);
        delete d;
      });
}

class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, std::weak_ptr<bool> view_alive)
      : request_(request), view_alive_(std::move(view_alive)) {
    g_object_ref(request_);
  }
  ~PendingRequest() {
    // Hands the last reference to the main thread; an unanswered request fails there.
    auto kind = answered_.load() ? Delivery::Kind::ReleaseOnly : Delivery::Kind::Fail;
    // A failed allocation ends the process here, as it would anywhere on the loop.
    deliver(new Delivery{request_, view_alive_, kind, std::nullopt});  // NOLINT
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void answer(native::SchemeResponse response) {
    if (answered_.exchange(true)) return;  // only the first answer counts
    deliver(new Delivery{static_cast<WebKitURISchemeRequest*>(g_object_ref(request_)), view_alive_,
                         Delivery::Kind::Answer, std::move(response)});
  }

 private:
  WebKitURISchemeRequest* request_;
  std::weak_ptr<bool> view_alive_;
  std::atomic<bool> answered_{false};
};

}  // namespace

namespace {

// WebKitGTK 2.50 crashes inside webkit_uri_scheme_request_get_http_body when the page posts a
// Blob (or a FormData holding one): the body still refers to the blob registry, which only
// exists in the network process, and resolving it reads through a null registry pointer in this
// process. The request headers cannot tell such a body apart from an ArrayBuffer (both arrive
// without Content-Type or Content-Length), and any page can send one, so the call runs behind
// a guard that abandons it on a near-null read fault and the request is marked unreadable
// instead of ending the process. The fault comes at the start of blob resolution, before WebKit
// takes any lock, so only the request copy WebKit was building is lost. Only the call into
// WebKit runs under the guard; the stream it returns holds plain bytes or file references,
// which read safely.
GInputStream* guarded_http_body(WebKitURISchemeRequest* request, bool& faulted) {
  struct BodyCall {
    WebKitURISchemeRequest* request;
    GInputStream* stream;
  } body_call{request, nullptr};
  faulted = !call_guarding_null_reads(
      [](void* data) {
        auto* call = static_cast<BodyCall*>(data);
        call->stream = webkit_uri_scheme_request_get_http_body(call->request);
      },
      &body_call);
  return faulted ? nullptr : body_call.stream;
}

}  // namespace

std::optional<std::vector<uint8_t>> read_request_body(WebKitURISchemeRequest* request) {
  bool faulted = false;
  GObjectPtr<GInputStream> stream(guarded_http_body(request, faulted));
  if (faulted) return std::nullopt;
  std::vector<uint8_t> body;
  if (stream && !read_all(stream.get(), body)) return std::nullopt;
  return body;
}

native::SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  native::SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method ? method : "GET";
  out.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    out.headers.reserve(16);  // a bridge call carries about a dozen
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<native::HeaderList*>(list)->emplace_back(name, value);
        },
        &out.headers);
  }
  if (auto body = read_request_body(request)) {
    out.body = std::move(*body);
  } else {
    out.body_unreadable = true;
  }
  return out;
}

native::SchemeResponder make_responder(WebKitURISchemeRequest* request,
                                       std::weak_ptr<bool> view_alive) {
  auto pending = std::make_shared<PendingRequest>(request, std::move(view_alive));
  return [pending](native::SchemeResponse response) { pending->answer(std::move(response)); };
}

void fail_scheme_request(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace morvella::backend_gtk
