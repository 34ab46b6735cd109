#include "backend_gtk/gtk_web_view.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <utility>

#include "backend_gtk/gobject_ptr.hpp"
#include "backend_gtk/gtk_window.hpp"
#include "backend_gtk/ipc_scripts.hpp"
#include "backend_gtk/scheme_request.hpp"
#include "morvella_backend_gtk_embedded.hpp"

namespace morvella::backend_gtk {
namespace {

void add_script(WebKitUserContentManager* manager, const char* source, bool main_frame_only,
                const char* world) {
  auto frames = main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, frames,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                     nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
    return false;
  }
  bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  char** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
  for (char** uri = uris; uri && *uri; ++uri) {
    if (GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

// Only web addresses count: the program's own schemes never fail on the way to a server, and an
// error page standing in for one of their pages would share that page's origin and rights.
bool is_http_url(const char* uri) {
  return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
}

bool is_cancellation(const GError* error) {
  return (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) ||
         (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED);
}

// The kind of a failure on the way to the server, or nothing for a load that ended otherwise
// (cancelled, refused by policy, an unknown scheme, a missing file).
std::optional<native::LoadErrorKind> transport_failure_kind(const char* uri, const GError* error) {
  using Kind = native::LoadErrorKind;
  if (!is_http_url(uri)) return std::nullopt;
  if (error->domain == G_RESOLVER_ERROR) return Kind::NameResolution;
  if (error->domain == G_TLS_ERROR) return Kind::Tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return Kind::ConnectionRefused;
      case G_IO_ERROR_CONNECTION_CLOSED:  // also "broken pipe"
        return Kind::ConnectionReset;
      case G_IO_ERROR_TIMED_OUT:
        return Kind::TimedOut;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return Kind::NetworkUnreachable;
      default:
        return Kind::OtherTransport;
    }
  }
  if (error->domain == SOUP_SESSION_ERROR) return Kind::OtherTransport;
  if (error->domain == WEBKIT_NETWORK_ERROR && (error->code == WEBKIT_NETWORK_ERROR_FAILED ||
                                                error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)) {
    return Kind::OtherTransport;
  }
  return std::nullopt;
}

// A committed web page without an HTTP status: content shown in place of a page that failed
// (`show_error_page`, or the engine's own error text). Every answer from a server has a status.
bool is_error_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  return uri && is_http_url(uri) && response && webkit_uri_response_get_status_code(response) == 0;
}

std::vector<native::CertificateProblem> certificate_problems(GTlsCertificateFlags flags) {
  using Problem = native::CertificateProblem;
  static constexpr std::pair<GTlsCertificateFlags, Problem> kNames[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, Problem::UnknownIssuer},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, Problem::WrongHost},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, Problem::NotYetValid},
      {G_TLS_CERTIFICATE_EXPIRED, Problem::Expired},
      {G_TLS_CERTIFICATE_REVOKED, Problem::Revoked},
      {G_TLS_CERTIFICATE_INSECURE, Problem::Insecure},
  };
  std::vector<Problem> problems;
  for (const auto& [flag, problem] : kNames) {
    if (flags & flag) problems.push_back(problem);
  }
  return problems;
}

}  // namespace

GtkWebViewImpl::GtkWebViewImpl(Backend& backend, GtkWindowImpl& window,
                               const native::WebViewOptions& options, WebKitWebContext* context)
    : backend_(backend), window_(&window), scheme_handlers_(options.scheme_handlers) {
  content_manager_ = webkit_user_content_manager_new();
  // Connected before the handler is registered, as WebKit recommends.
  g_signal_connect(content_manager_, "script-message-received::ipc", G_CALLBACK(on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_manager_,
                                                                       kIpcHandler, kIpcWorld);
  add_script(content_manager_, embedded::ipc_page_world_js.data(), false, nullptr);
  for (const native::UserScript& script : options.scripts) {
    add_script(content_manager_, script.source.c_str(), script.main_frame_only, nullptr);
  }
  add_script(content_manager_, embedded::ipc_isolated_world_js.data(), false, kIpcWorld);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (options.user_agent)
    webkit_settings_set_user_agent(settings.get(), options.user_agent->c_str());
  // Page scripts off, while user scripts and evaluate_script keep working.
  if (options.javascript_disabled)
    webkit_settings_set_enable_javascript_markup(settings.get(), FALSE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_manager_, "settings",
                                       settings.get(), nullptr));
  g_object_ref_sink(view_);
  if (options.background_rgba) {
    uint32_t rgba = *options.background_rgba;
    GdkRGBA color{((rgba >> 24) & 0xff) / 255.0, ((rgba >> 16) & 0xff) / 255.0,
                  ((rgba >> 8) & 0xff) / 255.0, (rgba & 0xff) / 255.0};
    webkit_web_view_set_background_color(view_, &color);
  }

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors),
                   this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
  if (options.drag_drop_enabled) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  }

  network_monitor_ = g_network_monitor_get_default();
  g_signal_connect(network_monitor_, "network-changed", G_CALLBACK(on_network_changed), this);

  backend_.add_web_view(view_, this);
  window.set_web_view(this);
  gtk_box_pack_start(GTK_BOX(window.content()), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));  // the web view is its window's first responder
  if (!options.url.empty()) webkit_web_view_load_uri(view_, options.url.c_str());
}

GtkWebViewImpl::~GtkWebViewImpl() {
  alive_token_.reset();
  if (leave_source_) g_source_remove(leave_source_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_manager_, this);
  g_signal_handlers_disconnect_by_data(network_monitor_, this);
  backend_.remove_web_view(view_);
  if (window_ && window_->web_view() == this) window_->set_web_view(nullptr);
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(view_));
  g_object_unref(view_);
  g_object_unref(content_manager_);
}

void GtkWebViewImpl::set_callbacks(native::WebViewCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
}

std::string GtkWebViewImpl::url() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri ? uri : "";
}

void GtkWebViewImpl::load_url(const std::string& url) {
  if (!destroyed_) webkit_web_view_load_uri(view_, url.c_str());
}

void GtkWebViewImpl::reload() {
  if (!destroyed_) webkit_web_view_reload(view_);
}

void GtkWebViewImpl::show_error_page(const std::string& html, const std::string& failed_url) {
  if (destroyed_) return;
  // The engine keeps `failed_url` as the document's URL and reloads it on reload.
  webkit_web_view_load_alternate_html(view_, html.c_str(), failed_url.c_str(), failed_url.c_str());
}

void GtkWebViewImpl::evaluate_script(const std::string& script) {
  if (destroyed_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebViewImpl::print() {
  if (destroyed_) return;
  // The toolkit's print dialog stands in for the print panel. The operation keeps itself
  // alive until printing has finished.
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  GtkWindow* parent = window_ ? window_->gtk_window() : nullptr;
  g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
  if (webkit_print_operation_run_dialog(operation, parent) ==
      WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_signal_handlers_disconnect_by_func(operation, reinterpret_cast<gpointer>(g_object_unref),
                                         nullptr);
    g_object_unref(operation);
  }
}

void GtkWebViewImpl::set_zoom(double factor) {
  if (!destroyed_ && factor > 0) webkit_web_view_set_zoom_level(view_, factor);
}

native::PhysicalSize GtkWebViewImpl::size() const {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {
      static_cast<uint32_t>(std::max<int64_t>(0, native::to_physical(allocation.width, scale))),
      static_cast<uint32_t>(std::max<int64_t>(0, native::to_physical(allocation.height, scale)))};
}

native::PhysicalPosition GtkWebViewImpl::position() const {
  int x = 0, y = 0;
  if (window_ && !destroyed_) {
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_->content(), 0, 0, &x, &y);
  }
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  return {static_cast<int32_t>(native::to_physical(x, scale)),
          static_cast<int32_t>(native::to_physical(y, scale))};
}

void GtkWebViewImpl::execute_editing_command(const char* command) {
  if (!destroyed_) webkit_web_view_execute_editing_command(view_, command);
}

void GtkWebViewImpl::handle_scheme_request(WebKitURISchemeRequest* request) {
  auto handler = scheme_handlers_.find(webkit_uri_scheme_request_get_scheme(request));
  if (handler == scheme_handlers_.end() || !handler->second) {
    fail_scheme_request(request, "no handler for this scheme");
    return;
  }
  native::SchemeRequest read = read_scheme_request(request);
  native::SchemeResponder responder = make_responder(request, alive_token_);
  backend_.call([&] { handler->second(std::move(read), std::move(responder)); });
}

gboolean GtkWebViewImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      bool allowed = true;
      if (self->callbacks_.navigation) {
        std::string url = uri ? uri : "";
        if (!self->backend_.call([&] { allowed = self->callbacks_.navigation(url); })) {
          allowed = false;
        }
      }
      allowed ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // no new-window handler: nothing opens
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // A response that would become a download is refused: no download handler exists.
      if (!webkit_response_policy_decision_is_mime_type_supported(response_decision) ||
          is_attachment(webkit_response_policy_decision_get_response(response_decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* GtkWebViewImpl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // window.open returns null and nothing opens
}

void GtkWebViewImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // A page load starts when its document is committed (a navigation that is refused or turns
  // into a download never starts one) and finishes when it is complete; a failed load
  // reports no finish. An error page standing in for a failed web page is no page load either.
  auto* self = static_cast<GtkWebViewImpl*>(data);
  native::PageLoadPhase phase;
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_failed_ = false;
    self->showing_error_page_ = false;
    return;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    self->showing_error_page_ = is_error_page(view);
    if (self->showing_error_page_) return;
    phase = native::PageLoadPhase::Started;
  } else if (event == WEBKIT_LOAD_FINISHED && !self->load_failed_ && !self->showing_error_page_) {
    phase = native::PageLoadPhase::Finished;
  } else {
    return;
  }
  if (!self->callbacks_.page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  self->backend_.call([&] { self->callbacks_.page_load(phase, url); });
}

gboolean GtkWebViewImpl::on_load_failed(WebKitWebView* view, WebKitLoadEvent, char* uri,
                                        GError* error, gpointer data) {
  // Emitted for the main frame only. Returning TRUE keeps the engine's one-line error text away.
  auto* self = static_cast<GtkWebViewImpl*>(data);
  self->load_failed_ = true;
  GTlsCertificateFlags tls_errors = std::exchange(self->tls_errors_, GTlsCertificateFlags(0));
  std::string tls_error_uri = std::exchange(self->tls_error_uri_, "");
  if (!self->callbacks_.load_failed || !uri || !error) return FALSE;
  auto kind = transport_failure_kind(uri, error);
  // A refused certificate may end the load as "cancelled" (when the engine is busy the
  // cancellation of the connection can win over the TLS error): it is still a TLS failure.
  const bool certificate_refused = tls_errors && tls_error_uri == uri;
  if (certificate_refused) kind = native::LoadErrorKind::Tls;
  // Cancelled while no other load replaces it (the engine is already loading the replacement
  // when another navigation cancels a load): the engine gave up on the way to the server, and
  // the page would stay on "Operation was cancelled" for good.
  if (!kind && is_http_url(uri) && is_cancellation(error) && !webkit_web_view_is_loading(view)) {
    kind = native::LoadErrorKind::OtherTransport;
  }
  if (!kind) return FALSE;
  native::LoadFailure failure;
  failure.url = uri;
  failure.kind = *kind;
  failure.message = error->message;
  if (certificate_refused) failure.certificate_problems = certificate_problems(tls_errors);
  self->backend_.call([&] { self->callbacks_.load_failed(failure); });
  return TRUE;
}

gboolean GtkWebViewImpl::on_load_failed_with_tls_errors(WebKitWebView*, char* uri, GTlsCertificate*,
                                                        GTlsCertificateFlags errors,
                                                        gpointer data) {
  // No exception is ever made for a certificate: the load fails and load-failed follows.
  auto* self = static_cast<GtkWebViewImpl*>(data);
  self->tls_errors_ = errors;
  self->tls_error_uri_ = uri ? uri : "";
  return FALSE;
}

void GtkWebViewImpl::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (!available || self->destroyed_ || !self->callbacks_.network_available) return;
  self->backend_.call([&] { self->callbacks_.network_available(); });
}

void GtkWebViewImpl::on_process_terminated(WebKitWebView* view,
                                           WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (self->destroyed_) return;
  if (!self->callbacks_.content_process_ended) {
    webkit_web_view_reload(view);
    return;
  }
  native::ContentProcessEnd end = native::ContentProcessEnd::Other;
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) end = native::ContentProcessEnd::Crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    end = native::ContentProcessEnd::OutOfMemory;
  }
  self->backend_.call([&] { self->callbacks_.content_process_ended(end); });
}

void GtkWebViewImpl::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only the isolated world can post here, and it always posts "frame URL\ntext".
  if (!jsc_value_is_string(value)) return;
  // As bytes, so a NUL in the text does not cut it short.
  GBytesPtr posted(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(posted.get(), &size));
  const std::string_view text(bytes ? bytes : "", bytes ? size : 0);
  const std::size_t split = text.find('\n');
  if (split == std::string_view::npos) return;
  native::ScriptMessage message;
  message.frame_url = std::string(text.substr(0, split));
  message.body = std::string(text.substr(split + 1));
  if (self->callbacks_.script_message) {
    self->backend_.call([&] { self->callbacks_.script_message(message); });
  }
}

void GtkWebViewImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  self->destroyed_ = true;
  self->alive_token_ = std::make_shared<bool>(true);  // answers for the old view are dropped
  self->backend_.remove_web_view(self->view_);
}

// Drags over the view are taken from the engine (the handlers run before WebKit's own and
// stop the signal), so a dropped file never makes the page navigate; they are reported as
// window drag-drop events instead. GTK emits drag-leave just before drag-drop, so a leave is
// reported only when no drop follows in the same turn of the loop.

void GtkWebViewImpl::report_drag(native::DragDropPhase phase, std::vector<std::string> paths, int x,
                                 int y) {
  if (!window_) return;
  double scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
  native::DragDropEvent event;
  event.phase = phase;
  event.paths = std::move(paths);
  event.position = {static_cast<int32_t>(native::to_physical(x, scale)),
                    static_cast<int32_t>(native::to_physical(y, scale))};
  window_->report_drag_drop(event);
}

void GtkWebViewImpl::reset_drag() {
  drag_entered_ = false;
  drag_data_requested_ = false;
  drop_pending_ = false;
  drag_paths_.clear();
}

gboolean GtkWebViewImpl::on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                        guint time, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (self->leave_source_) {  // the drag came back before the leave was reported
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  if (!self->drag_entered_) {
    if (!self->drag_data_requested_) {
      self->drag_data_requested_ = true;
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
    }
  } else {
    self->report_drag(native::DragDropPhase::Over, {}, x, y);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean GtkWebViewImpl::on_drag_drop(GtkWidget* widget, GdkDragContext* context, int, int,
                                      guint time, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  if (self->leave_source_) {
    g_source_remove(self->leave_source_);
    self->leave_source_ = 0;
  }
  self->drop_pending_ = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void GtkWebViewImpl::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                           GtkSelectionData* selection, guint, guint time,
                                           gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths = dropped_paths(selection);
  if (self->drop_pending_) {
    self->reset_drag();
    gtk_drag_finish(context, TRUE, FALSE, time);
    self->report_drag(native::DragDropPhase::Drop, std::move(paths), x, y);
  } else if (!self->drag_entered_) {
    self->drag_entered_ = true;
    self->drag_paths_ = paths;
    self->report_drag(native::DragDropPhase::Enter, std::move(paths), x, y);
  }
}

void GtkWebViewImpl::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<GtkWebViewImpl*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (self->leave_source_ || !self->drag_entered_) {
    if (!self->drag_entered_) self->drag_data_requested_ = false;
    return;
  }
  self->leave_source_ = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* view = static_cast<GtkWebViewImpl*>(p);
        view->leave_source_ = 0;
        if (!view->drop_pending_) {
          view->reset_drag();
          view->report_drag(native::DragDropPhase::Leave, {}, 0, 0);
        }
        return G_SOURCE_REMOVE;
      },
      self);
}

}  // namespace morvella::backend_gtk
