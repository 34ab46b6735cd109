#include "bridge/ipc_scheme.hpp"

#include "support/json.hpp"
#include "support/media_type.hpp"
#include "support/percent_encoding.hpp"
#include "support/url/url.hpp"

namespace morvella::bridge {
namespace {

// A header that must be present and visible ASCII. `label` names it in the refusal texts, which
// are built only for a refusal: every call reads four such headers.
Result<std::string_view> required_text(const native::HeaderList& headers, std::string_view name,
                                       std::string_view label) {
  const std::string* value = headers.find(name);
  if (!value) return fail("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*value)) {
    return fail(std::string(label) + " header value must be a string");
  }
  return std::string_view(*value);
}

Result<CallbackId> callback_header(const native::HeaderList& headers, std::string_view name,
                                   std::string_view label) {
  auto text = MORVELLA_TRY(required_text(headers, name, label));
  auto id = parse_decimal_u32(text);
  if (!id) return fail(std::string(label) + " header value must be a numeric string");
  return *id;
}

// The command: the URL path without its first character, percent-decoded.
std::string command_from_url(const std::string& request_url) {
  auto parsed = url::parse(request_url);
  if (!parsed || parsed->path.empty()) return {};
  return percent_decode_lossy(std::string_view(parsed->path).substr(1));
}

void add_cors(native::HeaderList& headers) {
  headers.emplace_back("Access-Control-Allow-Origin", "*");
  headers.emplace_back("Access-Control-Expose-Headers", "Host-Response");
}

}  // namespace

bool is_visible_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return false;
  }
  return true;
}

Result<BridgeRequest> parse_ipc_request(native::SchemeRequest request) {
  BridgeRequest call;
  const auto& headers = request.headers;
  // (a) The command.
  call.command = command_from_url(request.url);

  // (b) Content-Type. Refusals name the type exactly as the page sent it.
  MediaType content_type{"application", "octet-stream", {}};
  std::string content_type_text = "application/octet-stream";
  if (const std::string* value = headers.find("Content-Type"); value && is_visible_ascii(*value)) {
    auto parsed = parse_media_type(*value);
    if (!parsed) return fail("unknown content type");
    content_type = std::move(*parsed);
    content_type_text = *value;
  }

  // (c) The invoke key.
  call.invoke_key =
      std::string(MORVELLA_TRY(required_text(headers, "Host-Invoke-Key", "Host invoke key")));

  // (d) Origin: an absolute URL.
  call.origin = std::string(MORVELLA_TRY(required_text(headers, "Origin", "Origin")));
  if (!url::can_parse(call.origin)) return fail("Origin header is not a valid URL");

  // (e), (f) The callbacks.
  call.callback = MORVELLA_TRY(callback_header(headers, "Host-Callback", "Host callback"));
  call.error = MORVELLA_TRY(callback_header(headers, "Host-Error", "Host error"));

  // (g) The body. A body the engine holds but cannot hand over safely (a Blob) is a kind of
  // body this transport does not implement, whatever type the page declared.
  if (request.body_unreadable) {
    return fail("content type " + content_type_text + " is not implemented");
  }
  if (content_type.is("application/octet-stream")) {
    call.body = std::move(request.body);
  } else if (content_type.is("application/json")) {
    if (request.body.empty()) {
      call.body = json::Value::object({});
    } else {
      std::string_view text(reinterpret_cast<const char*>(request.body.data()),
                            request.body.size());
      call.body = MORVELLA_TRY(json::parse(text));
    }
  } else {
    return fail("content type " + content_type_text + " is not implemented");
  }
  call.headers = std::move(request.headers);
  return call;
}

native::SchemeResponse ipc_response(BridgeResponse response) {
  native::SchemeResponse out;
  out.status = 200;
  const bool failed = response.kind == BridgeResponse::Kind::failure;
  const bool raw = response.kind == BridgeResponse::Kind::bytes;
  out.headers.emplace_back("Content-Type", raw ? "application/octet-stream" : "application/json");
  out.headers.emplace_back("Host-Response", failed ? "error" : "ok");
  add_cors(out.headers);
  if (raw) {
    out.body = std::move(response.bytes);
  } else {
    // One block copy: from the text's own iterators the bytes would be converted one by one,
    // which shows on every queued channel message the page fetches.
    const auto* text = reinterpret_cast<const std::uint8_t*>(response.json.data());
    out.body.assign(text, text + response.json.size());
  }
  return out;
}

native::SchemeResponse ipc_text_response(uint16_t status, std::string_view text) {
  native::SchemeResponse out;
  out.status = status;
  out.headers.emplace_back("Content-Type", "text/plain");
  add_cors(out.headers);
  out.body.assign(text.begin(), text.end());
  return out;
}

native::SchemeResponse ipc_options_response() {
  native::SchemeResponse out;
  out.status = 200;
  out.headers.emplace_back("Access-Control-Allow-Headers", "*");
  add_cors(out.headers);
  return out;
}

void handle_ipc_request(const Dispatcher& dispatcher, const CallSite& site, bool web_view_present,
                        native::SchemeRequest request, native::SchemeResponder respond) {
  if (request.method == "OPTIONS") {
    respond(ipc_options_response());
    return;
  }
  if (request.method != "POST") {
    respond(ipc_text_response(405, kMethodNotAllowed));
    return;
  }
  if (!web_view_present) {
    respond(ipc_text_response(500, kNoWebView));
    return;
  }
  auto call = parse_ipc_request(std::move(request));
  if (!call) {
    respond(ipc_text_response(500, call.error().message));
    return;
  }
  dispatcher.dispatch(std::move(*call), site,
                      [respond = std::move(respond)](BridgeResponse response) {
                        respond(ipc_response(std::move(response)));
                      });
}

}  // namespace morvella::bridge
