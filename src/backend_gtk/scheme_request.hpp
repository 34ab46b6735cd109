#pragma once
// Custom-scheme requests between WebKit and a `SchemeHandler`: reading the request (method,
// URL, headers, body) and answering it from any thread.

#include <webkit2/webkit2.h>

#include <memory>

#include "native/web_view.hpp"

namespace morvella::backend_gtk {

// Reads everything the handler sees. A body WebKit cannot hand over safely is left empty and
// marked `body_unreadable` (see scheme_request.cpp).
native::SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);

// The body of `request`, read behind a fault guard. Returns nullopt when reading faulted.
std::optional<std::vector<uint8_t>> read_request_body(WebKitURISchemeRequest* request);

// Answers `request` once, from any thread; the answer is delivered on the main thread, and
// dropped when the web view is gone by then (`view_alive` expired). A responder dropped
// without an answer fails the request, so the page never waits forever.
native::SchemeResponder make_responder(WebKitURISchemeRequest* request,
                                       std::weak_ptr<bool> view_alive);

// Fails `request` at once (no handler, no web view).
void fail_scheme_request(WebKitURISchemeRequest* request, const char* message);

}  // namespace morvella::backend_gtk
