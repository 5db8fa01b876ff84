#include "apps/desktop/ui/web_view.h"

#include <webkit2/webkit2.h>

#include "apps/desktop/ui/app_scheme.h"
#include "apps/desktop/ui/rendering.h"

namespace qev::desktop {

namespace {

// The web process's memory-pressure limit and how often it is checked (see newContext).
constexpr guint webMemoryLimitMB = 100;
constexpr double webMemoryPollSeconds = 5;

// The web process keeps what each search's page work left behind (caches, collected script
// objects, freed pages) unless something asks it to let go: over 300 varied searches it grew
// by about 200 MB. WebKit's memory-pressure check hands memory back once the process passes a
// third of this limit, harder past half, and never ends it (no kill threshold). The check
// reads the process's memory map, about 10 ms each time: every 5 s costs the idle panel about
// 0.3% of one core and cuts that growth by more than half.
WebKitWebContext* newContext() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, webMemoryLimitMB);
  webkit_memory_pressure_settings_set_poll_interval(pressure, webMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                  gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !StaysInApp(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

WebView::WebView(WebViewOptions opts, int width, int height) : opts_(std::move(opts)) {
  context_.reset(newContext());
  RegisterAppScheme(context_.get(), &opts_.page);

  content_.reset(webkit_user_content_manager_new());
  WebKitUserContentManager* content = content_.get();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "qev", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "qevReady");
  webkit_user_content_manager_register_script_message_handler(content, "qevOutline");

  Ref<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(),
                                                              opts_.consoleToStdout);

  widget_.reset(GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                        "user-content-manager", content, "settings", settings.get(),
                                        nullptr)));
  settings.reset();
  // Held for the life of this, whichever container it goes into.
  g_object_ref_sink(widget_.get());
  gtk_widget_set_size_request(widget_.get(), width, height);
  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(View(), &clear);
  g_signal_connect(widget_.get(), "decide-policy", G_CALLBACK(onPolicy), nullptr);
  g_signal_connect(widget_.get(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer data) -> gboolean {
                     // A blank panel helps nobody: load the page afresh, unless we ended it.
                     auto* self = static_cast<WebView*>(data);
                     if (self->terminated_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
                       return TRUE;
                     }
                     webkit_web_view_load_uri(view, pageURL);
                     return TRUE;
                   }),
                   this);
}

WebView::~WebView() {
  g_signal_handlers_disconnect_by_data(widget_.get(), this);
  // The members let go of the view, then its content manager, then its context.
}

WebKitWebView* WebView::View() const {
  return WEBKIT_WEB_VIEW(widget_.get());
}

void WebView::Load() {
  webkit_web_view_load_uri(View(), pageURL);
}

void WebView::ChooseRendering(bool composited, bool atStart) {
  auto gpu = DrawWithGPU(opts_.softwareRendering, composited, atStart, opaqueBackground_);
  if (!gpu) return;
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(View()), *gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  opaqueBackground_ = !*gpu;
  GdkRGBA background = {0, 0, 0, *gpu ? 0.0 : 1.0};
  webkit_web_view_set_background_color(View(), &background);
}

void WebView::Terminate() {
  if (terminated_) return;
  terminated_ = true;
  webkit_web_view_terminate_web_process(View());
}

}  // namespace qev::desktop
