/*
 * Answers the page's questions about web views. The constructor registers the commands. A position
 * or size question goes through query(), which finds the calling web view by its label on the main
 * thread and hands it to the given function for the JSON answer, while the list of all web views
 * is built at once from the shell's labels.
 */
#include "bridge/catalogue/webview_component.hpp"

#include <functional>

#include "bridge/catalogue/geometry_json.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

using WebViewQuery = std::function<json::Value(native::WebView&)>;

class WebViewComponent : public command::Component {
 public:
  explicit WebViewComponent(std::vector<std::string> scripts)
      : Component("webview"), scripts_(std::move(scripts)) {
    query("webview_position", [](native::WebView& v) { return position_json(v.position()); });
    query("webview_size", [](native::WebView& v) { return size_json(v.size()); });
    // Every window of this shell holds one web view with the window's label. The label
    // registry is readable from any thread.
    declare(
        "get_all_webviews", command::Runs::at_once,
        [this](const command::CommandCall&) -> Result<json::Value> {
          // Without a shell the list stays empty and the page gets an empty array, not an error.
          std::vector<json::Value> views;
          if (window::Shell* shell = this->shell()) {
            for (const std::string& label : shell->window_labels()) {
              if (!shell->has_web_view(label)) continue;
              views.push_back(json::Value::object({{"label", json::Value::string(label)},
                                                   {"windowLabel", json::Value::string(label)}}));
            }
          }
          return json::Value::array(std::move(views));
        });
    declare_not_implemented("internal_toggle_devtools");
  }

  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  // A question about the calling web view, asked on the main thread.
  void query(std::string name, WebViewQuery query) {
    // The question is moved into the handler because it must live as long as the command does; the
    // shell is asked for only when a call comes.
    declare(
        std::move(name), command::Runs::on_main_thread,
        [this, query = std::move(query)](const command::CommandCall& call) -> Result<json::Value> {
          // Looked up by label on every call, so no pointer to a web view is kept between calls.
          native::WebView* view = shell()->web_view(call.webview_label);
          if (view == nullptr) return fail("webview not found");
          return query(*view);
        });
  }

  std::vector<std::string> scripts_;
};

}  // namespace

command::ComponentPtr make_webview_component(std::vector<std::string> scripts) {
  return std::make_shared<WebViewComponent>(std::move(scripts));
}

}  // namespace morvella::bridge::catalogue
