// The engine's floor for the bridge benchmark: a bare WebKitGTK web view whose `ipc` scheme and
// "ipc" message handler do nothing but answer. Usage: bench_bridge_bare URL
//   POST ipc://localhost/json10 → a JSON array of 10 MiB; /json64k → a JSON string of 64 KiB;
//   any other path → "null" (the request's headers and body are read first, as a real handler
//   must).
//   message {"cmd":…,"callback":ID,…} → evaluates window.__bareAnswer(ID, null).
//   The same message through `window.ipc.postMessage` arrives from the isolated world as
//   "frame URL\ntext" (the web view's sender check, see ipc_page_world.js) and is answered alike.
//   message {"stream":SIZE,"count":N} → N evaluations of window.__bareChannel({ message: M,
//     index: i }) with M a JSON string of SIZE bytes, then the end notice { end: true, index: N }
//     (the floor of a channel: a loop of script evaluations calling a page function).
//   message {"events":N} → N evaluations of the host's delivery script of the event
//     "bench-event" with the payload {"table":4} to the subscription 0 (the floor of a burst of
//     host events: the same script evaluated in a loop), then window.__bareEmitted(T) with T
//     the time of the first evaluation in milliseconds since the epoch.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_bridge_bare_embedded.hpp"

namespace {

constexpr const char* kWorld = "bench-ipc";

std::string big_json;
std::string json_64k;

void answer_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A real handler reads the call's headers (its key and callbacks) as well as its body.
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    (void)soup_message_headers_get_one(headers, "Host-Invoke-Key");
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[65536];
    while (g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr) > 0) {
    }
    g_object_unref(body);
  }
  const std::string asked = path;
  std::string text = asked == "/json10" ? big_json : asked == "/json64k" ? json_64k : "null";
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Content-Type", "application/json");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void evaluate(gpointer view, const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

bool bench_message(const char* text, gpointer view) {
  if (const char* stream = std::strstr(text, "\"stream\":")) {
    long size = std::atol(stream + 9);
    const char* count_at = std::strstr(text, "\"count\":");
    long count = count_at ? std::atol(count_at + 8) : 0;
    std::string message = "\"" + std::string(size > 2 ? size - 2 : 0, 'x') + "\"";
    for (long i = 0; i < count; ++i) {
      evaluate(view, "window.__bareChannel({ message: " + message +
                         ", index: " + std::to_string(i) + " })");
    }
    evaluate(view, "window.__bareChannel({ end: true, index: " + std::to_string(count) + " })");
    return true;
  }
  if (const char* events = std::strstr(text, "\"events\":")) {
    const long count = std::atol(events + 9);
    const double first = static_cast<double>(g_get_real_time()) / 1000.0;
    for (long i = 0; i < count; ++i) {
      evaluate(view,
               "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
               "fn && fn({event: 'bench-event', payload: {\"table\":4}}, [0]) })()");
    }
    evaluate(view, "window.__bareEmitted(" + std::to_string(first) + ")");
    return true;
  }
  return false;
}

// The text of a message: as posted, or after the frame URL that the isolated world puts first.
char* message_text(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  const char* split = std::strchr(text, '\n');
  if (!split) return text;
  // The URL is read, as the host's sender check must read it.
  const std::string url(text, static_cast<std::size_t>(split - text));
  char* body = g_strdup(split + 1);
  g_free(text);
  return body;
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  const std::string text(source);
  const auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  const auto start = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), frames, start, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), frames, start, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void answer_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer view) {
  char* text = message_text(webkit_javascript_result_get_js_value(result));
  if (bench_message(text, view)) {
    g_free(text);
    return;
  }
  const char* callback = std::strstr(text, "\"callback\":");
  std::string id = callback ? std::to_string(std::atol(callback + 11)) : "0";
  g_free(text);
  std::string script = "window.__bareAnswer(" + id + ", null)";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  big_json = "[\"" + std::string(10 * 1024 * 1024 - 4, 'x') + "\"]";
  json_64k = "\"" + std::string(65536 - 2, 'x') + "\"";
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ipc", answer_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  webkit_user_content_manager_register_script_message_handler(content, "ipc");
  webkit_user_content_manager_register_script_message_handler_in_world(content, "ipc", kWorld);
  add_script(content, morvella::embedded::ipc_page_world_js, nullptr);
  add_script(content, morvella::embedded::ipc_isolated_world_js, kWorld);
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(answer_message), view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
