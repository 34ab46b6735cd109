/*
 * Turns window events and loop notifications into short lowercase texts. Both overloads visit the
 * variant with one lambda for each alternative, and the notification overload calls the event
 * overload for the event nested in a window notification.
 */
#include "window/events.hpp"

namespace morvella::window {
namespace {
// Merges several lambdas into one callable by inheriting from them and bringing each call operator
// into one overload set, so std::visit picks by the alternative's type.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambda types be deduced from the braces, since closure types can't be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string describe(const WindowEvent& event) {
  // There is no catch-all lambda, so a new alternative in the variant fails to compile until it is
  // given a text here.
  return std::visit(
      Overloaded{
          [](const window_event::Resized& e) {
            return "resized " + std::to_string(e.size.width) + "x" + std::to_string(e.size.height);
          },
          [](const window_event::Moved& e) {
            return "moved " + std::to_string(e.position.x) + "," + std::to_string(e.position.y);
          },
          [](const window_event::CloseRequested&) { return std::string("close-requested"); },
          [](const window_event::Destroyed&) { return std::string("destroyed"); },
          [](const window_event::FocusChanged& e) {
            // std::visit needs the same return type from every lambda, hence the explicit
            // std::string around literals.
            return std::string(e.focused ? "focused" : "unfocused");
          },
          [](const window_event::ScaleFactorChanged&) {
            return std::string("scale-factor-changed");
          },
          [](const window_event::DragDrop&) { return std::string("drag-drop"); },
          [](const window_event::ThemeChanged&) { return std::string("theme-changed"); },
      },
      event);
}

std::string describe(const LoopNotification& notification) {
  return std::visit(
      Overloaded{
          [](const notification::Ready&) { return std::string("ready"); },
          [](const notification::Window& n) {
            // For label "main" and a resize to 800x600 this gives "window main resized 800x600".
            return "window " + n.label + " " + describe(n.event);
          },
          [](const notification::WebView& n) { return "webview " + n.label + " drag-drop"; },
          [](const notification::ExitRequested&) { return std::string("exit-requested"); },
          [](const notification::Exit&) { return std::string("exit"); },
          [](const notification::MenuActivated& n) { return "menu " + n.id; },
          [](const notification::Reopen& n) {
            return std::string(n.has_visible_windows ? "reopen visible" : "reopen hidden");
          },
          [](const notification::UrlsOpened& n) {
            return "urls-opened " + std::to_string(n.urls.size());
          },
          [](const notification::Resumed&) { return std::string("resumed"); },
          [](const notification::EventsCleared&) { return std::string("events-cleared"); },
      },
      notification);
}

}  // namespace morvella::window
