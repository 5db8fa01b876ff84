#include "apps/desktop/ui/held_keys.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace qev::desktop {

KeyGate::Verdict KeyGate::Take(const KeyStroke& key, bool loaded) {
  if (key.press) {
    const std::pair<std::uint32_t, std::uint16_t> id{key.time, key.code};
    if (key.blank || std::find(passed_.begin(), passed_.end(), id) != passed_.end()) {
      return Verdict::Pass;
    }
    if (loaded) {
      passed_.push_back(id);
      if (passed_.size() > passedCap) passed_.pop_front();
    }
  }
  if (loaded) return Verdict::Pass;
  if (held_ >= heldCap) return Verdict::Drop;
  ++held_;
  return Verdict::Hold;
}

HeldKeys::HeldKeys(GtkWidget* window, GtkWidget* view, std::function<bool()> loaded)
    : window_(window), view_(view), loaded_(std::move(loaded)) {
  g_signal_connect(window_, "key-press-event", G_CALLBACK(onWindowKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(onWindowKey), this);
  g_signal_connect_after(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
}

HeldKeys::~HeldKeys() {
  g_signal_handlers_disconnect_by_data(window_, this);
  Clear();
}

int HeldKeys::onWindowKey(GtkWidget*, GdkEvent* event, void* data) {
  auto* self = static_cast<HeldKeys*>(data);
  const GdkEventKey& key = event->key;
  const KeyStroke stroke{.press = key.type == GDK_KEY_PRESS,
                         .blank = key.keyval == GDK_KEY_VoidSymbol,
                         .time = key.time,
                         .code = key.hardware_keycode};
  switch (self->gate_.Take(stroke, self->loaded_() && !self->expecting_)) {
    case KeyGate::Verdict::Pass:
      return FALSE;
    case KeyGate::Verdict::Hold:
      self->held_.push_back(gdk_event_copy(event));
      return TRUE;
    case KeyGate::Verdict::Drop:
      return TRUE;
  }
  return FALSE;
}

void HeldKeys::Release() {
  if (expecting_) return;  // Arrived releases them after the keys it brings
  std::deque<GdkEvent*> keys;
  keys.swap(held_);
  gate_.Released();
  for (GdkEvent* key : keys) {
    if (loaded_()) gtk_main_do_event(key);
    gdk_event_free(key);
  }
}

void HeldKeys::Arrived(std::deque<GdkEvent*> keys) {
  expecting_ = false;
  // The stale mark would take the first of them before the focus clears it.
  if (clearStaleMark_ && loaded_()) {
    clearStaleMark_ = false;
    pressBlankKey();
  }
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) held_.push_front(*it);
  if (loaded_()) Release();
}

void HeldKeys::Clear() {
  for (GdkEvent* key : held_) gdk_event_free(key);
  held_.clear();
  gate_.Released();
  expecting_ = false;
}

// The web view answers each key press twice: once to the page, and, when the page did not take
// it, once more to the window, marking its next press as that second pass. When the window
// hides before the page answers (the hot-key's own modifiers, typically), the second pass is
// dropped for the hidden window and the mark stays, so the web view would swallow the first key
// typed after the next show. A blank key press at the show clears it: taken by a stale mark, or
// else sent to the page, which ignores it, and answered while the window shows.
int HeldKeys::onFocusIn(GtkWidget*, GdkEvent*, void* data) {
  auto* self = static_cast<HeldKeys*>(data);
  if (self->clearStaleMark_) {
    self->clearStaleMark_ = false;
    self->pressBlankKey();
  }
  return FALSE;
}

void HeldKeys::pressBlankKey() {
  GdkWindow* target = gtk_widget_get_window(view_);
  if (!target) return;
  GdkEvent* blank = gdk_event_new(GDK_KEY_PRESS);
  blank->key.window = GDK_WINDOW(g_object_ref(target));
  blank->key.send_event = TRUE;
  blank->key.time = GDK_CURRENT_TIME;
  blank->key.keyval = GDK_KEY_VoidSymbol;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view_));
  if (GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr) {
    gdk_event_set_device(blank, keyboard);
  }
  // Straight to the web view's own handler, where the mark is read.
  GTK_WIDGET_GET_CLASS(view_)->key_press_event(view_, &blank->key);
  gdk_event_free(blank);
}

}  // namespace qev::desktop
