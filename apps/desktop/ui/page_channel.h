#pragma once

// The channel between the program and the page in the web view. Calls come from the page and
// are answered through their replies; events go to the page one script at a time, once it has
// finished with the last (see PageQueue); keys typed while it loads wait for it (see
// HeldKeys). GTK thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "apps/desktop/ui/held_keys.h"
#include "apps/desktop/ui/outline.h"
#include "apps/desktop/ui/page_messages.h"
#include "apps/desktop/ui/page_queue.h"
#include "kernel/error.h"

typedef struct _GCancellable GCancellable;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace qev::desktop {

// Answers one page call; callable from any thread, once.
using ReplyFunc = std::function<void(Expected<nlohmann::ordered_json>)>;

class PageChannel {
 public:
  struct Hooks {
    // A well-formed call from the page; must return without waiting.
    std::function<void(BridgeCall call, ReplyFunc reply)> onCall;
    // A page starts loading: it knows nothing of what the last one was told.
    std::function<void()> onLoad;
    // The page has started and takes events: time to hand it the current state. Keys held
    // meanwhile follow once what this delivers is on its way.
    std::function<void()> onReady;
    // Where the page's card is, and its colour as CSS writes it.
    std::function<void(const PageOutline& outline)> onOutline;
  };

  PageChannel(GtkThread& gtk, WebKitWebView* view, WebKitUserContentManager* content,
              GtkWidget* window, Hooks hooks);
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Queues one event's script for the page. A provisional View waits a moment for the View
  // that replaces it.
  void Deliver(const std::string& name, std::string script, bool provisional);
  bool Loaded() const { return loaded_; }
  // The panel shows (see HeldKeys::ClearStaleMarkAtNextFocus).
  void Shown() { keys_.ClearStaleMarkAtNextFocus(); }
  // Keys typed for the panel elsewhere (see HeldKeys::Expect and Arrived).
  void ExpectKeys() { keys_.Expect(); }
  void KeysArrived(std::deque<GdkEvent*> keys) { keys_.Arrived(std::move(keys)); }
  // Stops: what is in flight is cancelled, later events and held keys are dropped.
  void Close();

 private:
  struct Signals;  // the GLib callbacks

  void pump();
  void ready();

  GtkThread& gtk_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  Hooks hooks_;
  PageQueue events_;          // events for the page, one handed over at a time once it has loaded
  unsigned heldDue_ = 0;      // pumps the queue once the View held back is due
  Ref<GCancellable> cancel_;  // cancelled when the channel closes
  bool loaded_ = false;
  bool closed_ = false;
  HeldKeys keys_;
};

}  // namespace qev::desktop
