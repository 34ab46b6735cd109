#pragma once
// The program's own page for a web-app page that could not be reached: the product's name and
// icon, one plain sentence naming the host, what the user can do, the engine's error text in
// small type, a countdown to the next attempt and a Retry button. The page is a compiled-in
// HTML document with its script; the facts of the failure travel as JSON in an inert script
// element and the page inserts them as text, so nothing of the failure is ever read as HTML.
// It loads nothing from the network (its content-security policy allows no source).

#include <chrono>
#include <string>
#include <string_view>

#include "native/web_view.hpp"

namespace morvella::window {

// The names the page uses for error kinds and certificate problems ("name-resolution", ...).
std::string_view load_error_kind_name(native::LoadErrorKind kind);
std::string_view certificate_problem_name(native::CertificateProblem problem);

// The facts handed to the page, as JSON text that is safe inside a script element.
std::string load_failure_page_data(const native::LoadFailure& failure,
                                   std::chrono::milliseconds retry_in,
                                   const native::RgbaImage* icon);

// The complete page. `icon` may be null (no icon is drawn).
std::string render_load_failure_page(const native::LoadFailure& failure,
                                     std::chrono::milliseconds retry_in,
                                     const native::RgbaImage* icon);

// The name the page uses for the end of a content process ("content-crashed", ...).
std::string_view content_end_name(native::ContentProcessEnd reason);

// The same page for a page at `url` whose content process ended `ends` times within `span`: it
// names the cause and offers Retry, and nothing is retried by itself (no countdown).
std::string render_content_crash_page(const std::string& url, native::ContentProcessEnd reason,
                                      int ends, std::chrono::milliseconds span,
                                      const native::RgbaImage* icon);

}  // namespace morvella::window
