#include "apps/desktop/ui/shell.h"

#include <gtk/gtk.h>
#include <keybinder.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string_view>

#include "apps/desktop/linux/x11/hotkey.h"
#include "apps/desktop/ui/backdrop.h"
#include "apps/desktop/ui/outline.h"
#include "apps/desktop/ui/page_queue.h"
#include "apps/desktop/ui/placement.h"
#include "apps/desktop/ui/x11.h"

namespace qev::desktop {

namespace {

// The backdrop is painted again shortly after each show, once the compositor has the window.
constexpr guint firstReapplyMs = 50;
constexpr guint secondReapplyMs = 200;

// The web process's memory-pressure limit and how often it is checked (see build).
constexpr guint webMemoryLimitMB = 100;
constexpr double webMemoryPollSeconds = 5;

// How long a provisional View waits for the View that replaces it: longer than an application
// search usually takes, short enough that the state it shows is never noticeably late.
constexpr auto provisionalHold = std::chrono::milliseconds(25);

// A page call waiting for its answer. The reply and its script context belong to the GTK
// thread: they are answered and released there, or left to the process's end when the loop is
// gone first.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (reply_ && GtkThread::OnGtkThread()) {
      webkit_script_message_reply_return_error_message(reply_, "call dropped");
      release();
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void Finish(const Expected<nlohmann::ordered_json>& result) {
    if (!reply_) return;
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().message.c_str());
    } else {
      const std::string text =
          result->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
      if (value) {
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply_, "unencodable reply");
      }
    }
    release();
  }

 private:
  void release() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
    reply_ = nullptr;
    context_ = nullptr;
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct GCharFree {
  void operator()(gchar* p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GCharFree>;

struct UriUnref {
  void operator()(GUri* u) const {
    if (u) g_uri_unref(u);
  }
};

}  // namespace

struct Shell::Impl {
  GtkThread& gtk;
  ShellOptions opts;
  GtkWidget* window = nullptr;
  GtkWidget* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  guint reapply = 0;
  BackdropLog backdropLog{[this](const std::string& line) {
    if (opts.log) opts.log(line);
  }};
  guint heldDue = 0;     // pumps the page's queue once the View held back is due
  guint32 userTime = 0;  // the hot-key's event time, for the next show
  // Events for the page, one handed over at a time once it has loaded.
  PageQueue events;
  GCancellable* cancel = g_cancellable_new();  // cancelled when the shell closes
  bool loaded = false;
  bool closed = false;
  // Keys typed while the page loads, handed to it once it can take them.
  std::deque<GdkEvent*> heldKeys;
  static constexpr std::size_t heldKeysCap = 512;
  // Key presses the web view has had, by time and key code: its second pass of one (below)
  // must reach it even while the page loads.
  std::deque<std::pair<guint32, guint16>> passedKeys;
  static constexpr std::size_t passedKeysCap = 32;
  bool clearStaleKey = false;    // set by each show, done at the following focus
  std::optional<bool> blurSent;  // what the page was last told about the backdrop
  // Where the page's card is, as the page last said; none before it first does.
  std::optional<Outline> outline;
  // The colour the card shows, as the page last said, and the one the window fills newly shown
  // parts of itself with (X's default is black); see applyOutline.
  std::optional<GdkRGBA> cardFill;
  std::optional<GdkRGBA> windowFill;
  bool opaqueBackground = false;  // the web view paints its background (drawing on the CPU)
  std::function<void()> onHotkey;
  std::string hotkey;  // the bound accelerator, if any

  Impl(GtkThread& g, ShellOptions o) : gtk(g), opts(std::move(o)) {}

  static void onScheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  void serve(WebKitURISchemeRequest* request) {
    Response w;
    std::unique_ptr<GUri, UriUnref> uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
    GChars path(uri ? g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr) : nullptr);
    if (!host || std::string_view(host) != "app" || !path) {
      w.Status = 404;
    } else {
      const char* method = webkit_uri_scheme_request_get_http_method(request);
      const char* query = g_uri_get_query(uri.get());
      opts.page(w, Request{.Method = method ? method : "GET",
                           .Path = path.get(),
                           .Query = query ? query : ""});
    }
    GBytes* body = g_bytes_new(w.Body.data(), w.Body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(w.Body.size()));
    webkit_uri_scheme_response_set_status(response, w.Status, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : w.Headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    const std::string type = w.Header("Content-Type");
    if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<Impl*>(data)->message(value, reply);
    return TRUE;
  }

  void message(JSCValue* value, WebKitScriptMessageReply* reply) {
    GChars text(jsc_value_to_json(value, 0));
    auto call = ParseBridgeCall(text ? text.get() : "");
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, call.error().message.c_str());
      return;
    }
    if (!opts.onCall) {
      webkit_script_message_reply_return_error_message(reply, "no bridge");
      return;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    GtkThread* g = &gtk;
    opts.onCall(std::move(*call), [g, pending](Expected<nlohmann::ordered_json> result) {
      g->Post([pending, result = std::move(result)] { pending->Finish(result); });
    });
  }

  static gboolean onPolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                           WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The page never leaves the app: links and scripts cannot take the panel elsewhere.
    if (!uri || !g_str_has_prefix(uri, pageURL)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  void deliver(const std::string& name, std::string script, bool provisional) {
    if (closed) return;
    std::optional<PageQueue::Clock::time_point> holdUntil;
    if (provisional) holdUntil = PageQueue::Clock::now() + provisionalHold;
    events.Push(name, std::move(script), holdUntil);
    pump();
  }

  // Hands the page its next script once it has finished with the last one.
  void pump() {
    auto next = events.Next();
    if (!next) {
      auto due = events.HeldUntil();
      if (due && heldDue == 0 && !closed) {
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(*due - PageQueue::Clock::now());
        heldDue = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
                                onHeldDue, this);
      }
      return;
    }
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), next->text.c_str(),
                                        static_cast<gssize>(next->text.size()), nullptr, nullptr,
                                        cancel, onEvaluated, new Sent{this, next->id});
  }

  static gboolean onHeldDue(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->heldDue = 0;
    self->pump();
    return G_SOURCE_REMOVE;
  }

  struct Sent {
    Impl* impl;
    std::uint64_t id;
  };

  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) return;  // the shell is closing: sent->impl may be gone
    sent->impl->events.Done(sent->id);
    sent->impl->pump();
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      self->loaded = false;
      self->events.Reset();
      self->blurSent.reset();  // a new page starts from its default, opaque card
    }
  }

  // The page has started and subscribed to its events: it takes events and keys from now on.
  // (The load's end is not enough: keys handed over then may still find no page to take them.)
  static void onPageReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->loaded || self->closed) return;
    self->loaded = true;
    // The page says where its card is before it says it is up; one that never does shows whole.
    if (!self->outline) {
      self->outline = Outline{0, 0, panelWidth, panelHeight, 0};
      self->applyOutline();
    }
    self->events.Ready();
    if (gtk_widget_get_realized(self->window)) self->sendBackdrop();
    if (self->opts.onLoaded) self->opts.onLoaded();
    self->pump();
    self->releaseKeys();
  }

  static void onOutline(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (self->closed || !jsc_value_is_object(value)) return;
    auto field = [value](const char* name) -> std::optional<int> {
      JSCValue* v = jsc_value_object_get_property(value, name);
      std::optional<int> n;
      if (jsc_value_is_number(v)) {
        const double d = jsc_value_to_double(v);
        if (std::isfinite(d) && std::abs(d) <= 1e6) n = static_cast<int>(d);
      }
      g_object_unref(v);
      return n;
    };
    auto x = field("x"), y = field("y"), w = field("width"), h = field("height");
    auto r = field("radius");
    if (!x || !y || !w || !h || !r) return;
    self->outline = Outline{*x, *y, *w, *h, *r};
    self->cardFill.reset();
    if (JSCValue* fill = jsc_value_object_get_property(value, "fill")) {
      GdkRGBA rgba;
      if (jsc_value_is_string(fill)) {
        GChars text(jsc_value_to_string(fill));
        if (gdk_rgba_parse(&rgba, text.get())) self->cardFill = rgba;
      }
      g_object_unref(fill);
    }
    self->applyOutline();
  }

  // Where nothing blends the window with the desktop (no compositor, or a web view painting its
  // background) the window shows the card only: elsewhere it would show black. Clicks beside the
  // card go to what is under the window either way. Until the page has said where its card is,
  // nothing of the window shows.
  void applyOutline() {
    cairo_region_t* region = cairo_region_create();
    if (outline) {
      for (const Span& s : OutlineSpans(*outline, panelWidth, panelHeight)) {
        const cairo_rectangle_int_t r{s.x, s.y, s.width, s.height};
        cairo_region_union_rectangle(region, &r);
      }
    }
    gtk_widget_input_shape_combine_region(window, region);
    const bool seeThrough =
        gdk_screen_is_composited(gtk_widget_get_screen(window)) && !opaqueBackground;
    fillNewlyShown(seeThrough ? std::nullopt : cardFill);
    gtk_widget_shape_combine_region(window, seeThrough ? nullptr : region);
    cairo_region_destroy(region);
  }

  // A shaped window that grows shows its new part at once, filled with the window's background
  // colour, and the page's pixels for it a frame later: while the card grows, a band below it
  // would flash black on every frame. Filled with the card's colour, the card only looks a frame
  // ahead of itself. Seen through (a compositor blends the window), the fill stays transparent.
  void fillNewlyShown(std::optional<GdkRGBA> fill) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow) return;
    GdkRGBA want = fill.value_or(GdkRGBA{0, 0, 0, 0});
    want.alpha = fill ? 1.0 : 0.0;
    if (windowFill && gdk_rgba_equal(&*windowFill, &want)) return;
    windowFill = want;
    // The window's X background: no newer call sets it.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdkWindow, &want);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean onCrashed(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // A blank panel helps nobody: load the page afresh, unless we ended it ourselves.
    if (self->closed || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return TRUE;
    webkit_web_view_load_uri(view, pageURL);
    return TRUE;
  }

  // Keys typed before the page can take them (it is still loading) are held, not lost.
  static gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::pair<guint32, guint16> key{event->time, event->hardware_keycode};
    if (event->type == GDK_KEY_PRESS) {
      auto& passed = self->passedKeys;
      const bool again = event->keyval == GDK_KEY_VoidSymbol ||
                         std::find(passed.begin(), passed.end(), key) != passed.end();
      if (again) return FALSE;
      if (self->loaded) {
        passed.push_back(key);
        if (passed.size() > passedKeysCap) passed.pop_front();
      }
    }
    if (self->loaded) return FALSE;
    if (self->heldKeys.size() < heldKeysCap) {
      self->heldKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
    }
    return TRUE;
  }

  void releaseKeys() {
    std::deque<GdkEvent*> keys;
    keys.swap(heldKeys);
    // In the order typed, before any key still waiting in the window system's queue.
    for (GdkEvent* key : keys) {
      if (loaded) gtk_main_do_event(key);
      gdk_event_free(key);
    }
  }

  // The web view answers each key press twice: once to the page, and, when the page did not
  // take it, once more to the window, marking its next press as that second pass. When the
  // window hides before the page answers (the hot-key's own modifiers, typically), the second
  // pass is dropped for the hidden window and the mark stays, so the web view would swallow the
  // first key typed after the next show. A blank key press at the show clears it: taken by a
  // stale mark, or else sent to the page, which ignores it, and answered while the window shows.
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->clearStaleKey) {
      self->clearStaleKey = false;
      self->pressBlankKey();
    }
    return FALSE;
  }

  void pressBlankKey() {
    GdkWindow* target = gtk_widget_get_window(view);
    if (!target) return;
    GdkEvent* blank = gdk_event_new(GDK_KEY_PRESS);
    blank->key.window = GDK_WINDOW(g_object_ref(target));
    blank->key.send_event = TRUE;
    blank->key.time = GDK_CURRENT_TIME;
    blank->key.keyval = GDK_KEY_VoidSymbol;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) {
      gdk_event_set_device(blank, keyboard);
    }
    // Straight to the web view's own handler, where the mark is read.
    GTK_WIDGET_GET_CLASS(view)->key_press_event(view, &blank->key);
    gdk_event_free(blank);
  }

  // Tells the page whether a real blur is behind it, so it draws its card opaque otherwise.
  void sendBackdrop() {
    const bool blur = BlurBehind(window);
    if (blurSent == blur) return;
    blurSent = blur;
    deliver("panel:backdrop",
            DispatchScript("panel:backdrop", blur ? R"({"blur":true})" : R"({"blur":false})"),
            false);
  }

  // Ends the web view's processes with the shell: a web process busy with a long queue would
  // otherwise go on after we exit.
  void close() {
    if (closed) return;
    closed = true;
    g_cancellable_cancel(cancel);
    if (heldDue) g_source_remove(heldDue);
    heldDue = 0;
    if (view) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
    for (GdkEvent* key : heldKeys) gdk_event_free(key);
    heldKeys.clear();
  }

  // Drawing on the CPU leaves old pixels wherever the page turns transparent, so it is used only
  // where nothing shows through the window: the web view paints its background black and the
  // window is shaped to the card (applyOutline). A compositor present at start brings WebKit's
  // GPU compositing and the transparent background. One arriving later finds the program
  // without OpenGL (see main), where WebKit cannot take up GPU compositing: the panel goes on
  // drawing on the CPU, shaped to its card.
  void chooseRendering(bool atStart) {
    if (!opts.softwareRendering) return;
    const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window));
    const bool gpu = composited && (atStart || !opaqueBackground);
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
            : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    opaqueBackground = !gpu;
    GdkRGBA background = {0, 0, 0, gpu ? 0.0 : 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  }

  static void onCompositedChanged(GdkScreen*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->chooseRendering(false);
    self->applyOutline();
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->opts.onClose) self->opts.onClose();
    return TRUE;  // the window lives for the whole run; the launcher hides it
  }

  static void onKey(const char*, void* data) {
    auto* self = static_cast<Impl*>(data);
    self->userTime = keybinder_get_current_event_time();
    if (self->onHotkey) self->onHotkey();
  }

  bool applyBackdrop() {
    return backdropLog.Apply([this](const StepLog& log) { return ApplyBackdrop(window, log); });
  }

  static gboolean reapplyFirst(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->applyBackdrop();
    self->reapply = g_timeout_add(secondReapplyMs, reapplySecond, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean reapplySecond(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->reapply = 0;
    self->applyBackdrop();
    return G_SOURCE_REMOVE;
  }

  void build() {
    // The web process keeps what each search's page work left behind (caches, collected
    // script objects, freed pages) unless something asks it to let go: over 300 varied
    // searches it grew by about 200 MB. WebKit's memory-pressure check hands memory back once
    // the process passes a third of this limit, harder past half, and never ends it (no kill
    // threshold). The check reads the process's memory map, about 10 ms each time: every 5 s
    // costs the idle panel about 0.3% of one core and cuts that growth by more than half.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, webMemoryLimitMB);
    webkit_memory_pressure_settings_set_poll_interval(pressure, webMemoryPollSeconds);
    context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_register_uri_scheme(context, "qev", onScheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "qev");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qev");

    content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "qev", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::qev", G_CALLBACK(onMessage),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, "qevReady");
    g_signal_connect(content, "script-message-received::qevReady", G_CALLBACK(onPageReady), this);
    webkit_user_content_manager_register_script_message_handler(content, "qevOutline");
    g_signal_connect(content, "script-message-received::qevOutline", G_CALLBACK(onOutline), this);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, opts.consoleToStdout);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(window);
    gtk_widget_set_name(window, "panel");
    gtk_window_set_title(win, "Qev");
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_keep_above(win, TRUE);
    gtk_window_set_skip_taskbar_hint(win, FALSE);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_default_size(win, panelWidth, panelHeight);
    // The RGBA visual only takes when set before the window is first realized.
    applyBackdrop();
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onWindowKey), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(onWindowKey), this);
    g_signal_connect_after(window, "focus-in-event", G_CALLBACK(onFocusIn), this);

    view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_widget_set_size_request(view, panelWidth, panelHeight);
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    chooseRendering(true);
    applyOutline();
    g_signal_connect(gtk_widget_get_screen(window), "composited-changed",
                     G_CALLBACK(onCompositedChanged), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onPolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onCrashed), this);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);  // the window itself stays hidden until the first Show

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), pageURL);
  }

  guint32 focusTime() {
    guint32 t = userTime;
    userTime = 0;
    if (t != 0) return t;
    // A current server time still counts as recent for the window manager's focus rules.
    return ServerTime(window);
  }
};

Shell::Shell(GtkThread& gtk, ShellOptions opts)
    : gtk_(gtk), impl_(std::make_unique<Impl>(gtk, std::move(opts))) {
  impl_->build();
}

Shell::~Shell() {
  impl_->close();
  if (impl_->reapply) g_source_remove(impl_->reapply);
  if (!impl_->hotkey.empty()) keybinder_unbind_all(impl_->hotkey.c_str());
  if (impl_->window) {
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(impl_->window), impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  if (impl_->content) g_object_unref(impl_->content);
  if (impl_->context) g_object_unref(impl_->context);
  g_object_unref(impl_->cancel);
}

void Shell::Close() {
  impl_->close();
}

GtkWindow* Shell::Window() const {
  return GTK_WINDOW(impl_->window);
}

void Shell::Emit(const std::string& name, const std::string& json, bool provisional) {
  // On the GTK thread at once: whatever other threads queued before runs after this, and the
  // last of those always carries the newest payload.
  if (GtkThread::OnGtkThread()) {
    impl_->deliver(name, DispatchScript(name, json), provisional);
    return;
  }
  Impl* impl = impl_.get();
  gtk_.Post([impl, name, script = DispatchScript(name, json), provisional]() mutable {
    impl->deliver(name, std::move(script), provisional);
  });
}

void Shell::Show() {
  Impl& s = *impl_;
  gtk_widget_show(s.window);
  s.applyBackdrop();
  if (s.reapply) g_source_remove(s.reapply);
  s.reapply = g_timeout_add(firstReapplyMs, Impl::reapplyFirst, &s);
  s.sendBackdrop();
  ApplyPanelPlacement(GTK_WINDOW(s.window));
  s.clearStaleKey = true;
  gtk_window_present_with_time(GTK_WINDOW(s.window), s.focusTime());
  gtk_widget_grab_focus(s.view);
}

void Shell::Hide() {
  impl_->userTime = 0;
  gtk_widget_hide(impl_->window);
}

bool Shell::Visible() const {
  return gtk_widget_get_visible(impl_->window);
}

Status Shell::BindHotkey(const std::string& accelerator, std::function<void()> onPress) {
  if (Status usable = HotkeyUsable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"));
      !usable) {
    return usable;
  }
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  if (!keybinder_supported()) return Fail("global hot-keys need an X11 display");
  impl_->onHotkey = std::move(onPress);
  if (!keybinder_bind_full(accelerator.c_str(), Impl::onKey, impl_.get(), nullptr)) {
    impl_->onHotkey = nullptr;
    return Fail("cannot register " + accelerator + ": it is taken or not valid");
  }
  impl_->hotkey = accelerator;
  return Ok();
}

}  // namespace qev::desktop
