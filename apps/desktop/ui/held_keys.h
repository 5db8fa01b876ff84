#pragma once

// Keys typed before the page can take them (it is still loading) are held, not lost, and
// handed to it in the order typed once it can. KeyGate decides what happens to each key;
// HeldKeys keeps GTK's copies of the held ones. GTK thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace qev::desktop {

// One key event of the panel's window.
struct KeyStroke {
  bool press = false;
  bool blank = false;       // the blank press that clears a stale mark (see HeldKeys)
  std::uint32_t time = 0;   // the event's time
  std::uint16_t code = 0;   // the hardware key code
  std::uint32_t state = 0;  // modifiers and keyboard group
};

class KeyGate {
 public:
  // Pass: on to the web view. Hold: keep it for the page. Drop: neither (too many held).
  enum class Verdict { Pass, Hold, Drop };

  static constexpr std::size_t heldCap = 512;
  static constexpr std::size_t passedCap = 32;

  // What to do with key, while the page takes keys (loaded) or not. The web view hands a key
  // press it did not use back to the window a second time; that second pass goes on even
  // while the page loads, as do blank presses.
  Verdict Take(const KeyStroke& key, bool loaded);
  // The held keys are gone (handed over or dropped): room for as many again.
  void Released() { held_ = 0; }

 private:
  std::deque<std::pair<std::uint32_t, std::uint16_t>> passed_;  // presses the view has had
  std::size_t held_ = 0;
};

class HeldKeys {
 public:
  // Takes the key events of window before the view in it does; loaded says whether the page
  // takes keys.
  HeldKeys(GtkWidget* window, GtkWidget* view, std::function<bool()> loaded);
  ~HeldKeys();
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  // Hands the held keys to the page in the order typed, before any key still waiting in the
  // window system's queue; dropped unless the page takes keys. Waits while keys are expected.
  void Release();
  // Drops the held keys.
  void Clear();
  // Keys typed for the panel elsewhere are on their way: the window's own keys wait for them.
  void Expect() { expecting_ = true; }
  // They came: they go first, then the keys held meanwhile, once the page takes keys. Takes the
  // events.
  void Arrived(std::deque<GdkEvent*> keys);
  // The panel shows: the window's next focus clears a stale mark (see the .cpp).
  void ClearStaleMarkAtNextFocus() { clearStaleMark_ = true; }

 private:
  static int onWindowKey(GtkWidget*, GdkEvent* event, void* data);
  static int onFocusIn(GtkWidget*, GdkEvent*, void* data);
  void pressBlankKey();

  GtkWidget* window_;
  GtkWidget* view_;
  std::function<bool()> loaded_;
  KeyGate gate_;
  std::deque<GdkEvent*> held_;
  bool clearStaleMark_ = false;
  bool expecting_ = false;
};

}  // namespace qev::desktop
