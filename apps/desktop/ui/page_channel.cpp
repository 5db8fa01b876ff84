#include "apps/desktop/ui/page_channel.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "apps/desktop/linux/glib_ptr.h"

namespace qev::desktop {

namespace {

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
      if (Ref<JSCValue> value{jsc_value_new_from_json(context_, text.c_str())}) {
        webkit_script_message_reply_return_value(reply_, value.get());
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

}  // namespace

struct PageChannel::Signals {
  // A script handed to the page, until its evaluation ends.
  struct Sent {
    PageChannel* channel;
    std::uint64_t id;
  };

  static gboolean message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    GText text(jsc_value_to_json(value, 0));
    auto call = ParseBridgeCall(text ? text.get() : "");
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, call.error().message.c_str());
      return TRUE;
    }
    if (!self->hooks_.onCall) {
      webkit_script_message_reply_return_error_message(reply, "no bridge");
      return TRUE;
    }
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    GtkThread* gtk = &self->gtk_;
    self->hooks_.onCall(std::move(*call), [gtk, pending](Expected<nlohmann::ordered_json> result) {
      gtk->Post([pending, result = std::move(result)] { pending->Finish(result); });
    });
    return TRUE;
  }

  // The page has started and subscribed to its events: it takes events and keys from now on.
  // (The load's end is not enough: keys handed over then may still find no page to take them.)
  static void ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
    static_cast<PageChannel*>(data)->ready();
  }

  static void outline(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    if (self->closed_) return;
    GText text(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
    auto outline = ParseOutline(text ? text.get() : "");
    if (outline && self->hooks_.onOutline) self->hooks_.onOutline(*outline);
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    if (event != WEBKIT_LOAD_STARTED) return;
    self->loaded_ = false;
    self->events_.Reset();
    if (self->hooks_.onLoad) self->hooks_.onLoad();
  }

  static gboolean heldDue(gpointer data) {
    auto* self = static_cast<PageChannel*>(data);
    self->heldDue_ = 0;
    self->pump();
    return G_SOURCE_REMOVE;
  }

  static void evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
    GErrorSlot error;
    Ref<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.Out()));
    // Cancelled: the channel is closing, and sent->channel may be gone.
    if (error.Matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    sent->channel->events_.Done(sent->id);
    sent->channel->pump();
  }
};

PageChannel::PageChannel(GtkThread& gtk, WebKitWebView* view, WebKitUserContentManager* content,
                         GtkWidget* window, Hooks hooks)
    : gtk_(gtk),
      view_(view),
      content_(content),
      hooks_(std::move(hooks)),
      cancel_(g_cancellable_new()),
      keys_(window, GTK_WIDGET(view), [this] { return loaded_; }) {
  g_signal_connect(content_, "script-message-with-reply-received::qev",
                   G_CALLBACK(Signals::message), this);
  g_signal_connect(content_, "script-message-received::qevReady", G_CALLBACK(Signals::ready), this);
  g_signal_connect(content_, "script-message-received::qevOutline", G_CALLBACK(Signals::outline),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
}

PageChannel::~PageChannel() {
  Close();
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void PageChannel::Deliver(const std::string& name, std::string script, bool provisional) {
  if (closed_) return;
  std::optional<PageQueue::Clock::time_point> holdUntil;
  if (provisional) holdUntil = PageQueue::Clock::now() + provisionalHold;
  events_.Push(name, std::move(script), holdUntil);
  pump();
}

// Hands the page its next script once it has finished with the last one.
void PageChannel::pump() {
  auto next = events_.Next();
  if (!next) {
    auto due = events_.HeldUntil();
    if (due && heldDue_ == 0 && !closed_) {
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(*due - PageQueue::Clock::now());
      heldDue_ = g_timeout_add(static_cast<guint>(std::max<std::int64_t>(0, wait.count())),
                               Signals::heldDue, this);
    }
    return;
  }
  webkit_web_view_evaluate_javascript(
      view_, next->text.c_str(), static_cast<gssize>(next->text.size()), nullptr, nullptr,
      cancel_.get(), Signals::evaluated, new Signals::Sent{this, next->id});
}

void PageChannel::ready() {
  if (loaded_ || closed_) return;
  loaded_ = true;
  events_.Ready();
  if (hooks_.onReady) hooks_.onReady();
  pump();
  keys_.Release();
}

void PageChannel::Close() {
  if (closed_) return;
  closed_ = true;
  g_cancellable_cancel(cancel_.get());
  if (heldDue_) g_source_remove(heldDue_);
  heldDue_ = 0;
  keys_.Clear();
}

}  // namespace qev::desktop
