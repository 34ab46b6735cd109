#include "bridge/catalogue/webview_component.hpp"

#include <functional>
#include <optional>

#include "bridge/catalogue/geometry_json.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

using WebViewQuery = std::function<json::Value(native::WebView&)>;

class WebViewComponent : public command::Component {
 public:
  explicit WebViewComponent(std::vector<std::string> scripts)
      : Component("webview"), scripts_(std::move(scripts)) {
    add_query("webview_position", [](native::WebView& v) { return position_json(v.position()); });
    add_query("webview_size", [](native::WebView& v) { return size_json(v.size()); });
    // Every window of this shell holds one web view with the window's label. The label
    // registry is readable from any thread.
    add_command("get_all_webviews", [this](command::CommandCall call) {
      std::vector<json::Value> views;
      if (window::Shell* shell = this->shell()) {
        for (const std::string& label : shell->window_labels()) {
          if (!shell->has_web_view(label)) continue;
          views.push_back(json::Value::object({{"label", json::Value::string(label)},
                                               {"windowLabel", json::Value::string(label)}}));
        }
      }
      call.respond(json::Value::array(std::move(views)));
    });
  }

  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  void add_query(std::string name, WebViewQuery query) {
    add_command(std::move(name), [this, query = std::move(query)](command::CommandCall call) {
      window::Shell* shell = this->shell();
      if (shell == nullptr) return call.respond(fail("webview not found"));
      auto answer = shell->call_on_main<std::optional<json::Value>>(
          [shell, query, label = call.webview_label]() -> std::optional<json::Value> {
            native::WebView* view = shell->web_view(label);
            if (view == nullptr) return std::nullopt;
            return query(*view);
          });
      if (!answer) return call.respond(answer.error());
      if (!*answer) return call.respond(fail("webview not found"));
      call.respond(std::move(**answer));
    });
  }

  std::vector<std::string> scripts_;
};

}  // namespace

command::ComponentPtr make_webview_component(std::vector<std::string> scripts) {
  return std::make_shared<WebViewComponent>(std::move(scripts));
}

}  // namespace morvella::bridge::catalogue
