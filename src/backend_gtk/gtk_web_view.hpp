#pragma once
// A WebKitWebView filling a window's content area.
//
// Script messages: `window.ipc.postMessage(text)` in the page hands the text to a listener in
// an isolated script world of the same frame, which puts that frame's `location.href` before it
// and posts "URL\ntext" to the "ipc" handler registered only in that world. The page can neither
// reach the handler directly nor alter what the isolated world reads as its location, so
// `frame_url` is the sending frame's real URL (WebKit itself does not tell which frame sent a
// message).

#include <webkit2/webkit2.h>

#include <memory>

#include "backend_gtk/gtk_backend.hpp"
#include "native/web_view.hpp"

namespace morvella::backend_gtk {

class GtkWindowImpl;

class GtkWebViewImpl final : public native::WebView {
 public:
  GtkWebViewImpl(Backend& backend, GtkWindowImpl& window, const native::WebViewOptions& options,
                 WebKitWebContext* context);
  ~GtkWebViewImpl() override;

  void set_callbacks(native::WebViewCallbacks callbacks) override;
  std::string url() const override;
  void load_url(const std::string& url) override;
  void reload() override;
  void show_error_page(const std::string& html, const std::string& failed_url) override;
  void evaluate_script(const std::string& script) override;
  void print() override;
  void set_zoom(double factor) override;
  native::PhysicalSize size() const override;
  native::PhysicalPosition position() const override;

  // --- backend internals ---
  void execute_editing_command(const char* command);
  void handle_scheme_request(WebKitURISchemeRequest* request);
  void detach_window() { window_ = nullptr; }
  WebKitWebView* gtk_view() const { return view_; }

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                 gpointer self);
  static gboolean on_load_failed_with_tls_errors(WebKitWebView*, char* uri, GTlsCertificate*,
                                                 GTlsCertificateFlags errors, gpointer self);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                    gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint time,
                                 gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint time,
                               gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, int x, int y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);

  void report_drag(native::DragDropPhase phase, std::vector<std::string> paths, int x, int y);
  void reset_drag();

  Backend& backend_;
  GtkWindowImpl* window_;
  WebKitWebView* view_ = nullptr;  // referenced until this object goes
  WebKitUserContentManager* content_manager_ = nullptr;
  std::map<std::string, native::SchemeHandler> scheme_handlers_;
  native::WebViewCallbacks callbacks_;
  bool destroyed_ = false;
  bool load_failed_ = false;
  // The certificate problems of the load that is failing on TLS (reported before load-failed).
  GTlsCertificateFlags tls_errors_ = GTlsCertificateFlags(0);
  std::string tls_error_uri_;
  bool showing_error_page_ = false;  // the committed document stands in for a failed page
  GNetworkMonitor* network_monitor_ = nullptr;  // the process's default monitor (not owned)
  std::shared_ptr<bool> alive_token_ = std::make_shared<bool>(true);

  // Drag state of the current drag over the view.
  bool drag_entered_ = false;
  bool drag_data_requested_ = false;
  bool drop_pending_ = false;
  guint leave_source_ = 0;
  std::vector<std::string> drag_paths_;
};

}  // namespace morvella::backend_gtk
