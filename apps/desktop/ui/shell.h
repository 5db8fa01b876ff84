#pragma once

// The "panel" window: an undecorated, always-on-top GTK window holding one web view that shows
// the embedded page from the app scheme. Everything here runs on the GTK thread unless said.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/desktop/linux/apps/icon.h"
#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "apps/desktop/ui/held_keys.h"
#include "apps/desktop/ui/page_channel.h"

typedef struct _GtkWindow GtkWindow;

namespace qev::desktop {

struct ShellOptions {
  // Serves every qev://app/ address.
  Handler page;
  // A well-formed call from the page, on the GTK thread; must return without waiting.
  std::function<void(BridgeCall call, ReplyFunc reply)> onCall;
  // The page has started (again) and takes events: time to hand it the current state.
  std::function<void()> onLoaded;
  // The window system asked to close the panel.
  std::function<void()> onClose;
  // One line for the program's log.
  std::function<void(const std::string& line)> log;
  // Page console messages on standard output.
  bool consoleToStdout = false;
  // No GPU: the web view may draw on the CPU (see rendering.h).
  bool softwareRendering = false;
};

inline constexpr int panelWidth = 680;
inline constexpr int panelHeight = 520;

class Shell {
 public:
  Shell(GtkThread& gtk, ShellOptions opts);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  GtkWindow* Window() const;

  // Any thread: hands the page one event with its JSON payload, in order; events emitted while
  // the page loads are handed over once it has. A provisional View, one a newer View is about
  // to replace, waits a moment for it (see PageQueue).
  void Emit(const std::string& name, const std::string& json, bool provisional = false);

  // The panel's window operations.
  void Show();
  void Hide();
  bool Visible() const;
  // Any thread: whether the panel was last shown rather than hidden.
  bool Shown() const { return shown_.load(); }
  // Keys typed for the panel before it had the focus are on their way; the window's own keys
  // wait for them.
  void ExpectKeys();
  // They came: given to the page as if typed into it, ahead of the window's own.
  void TakeKeys(const std::vector<KeyStroke>& keys);
  // The panel's X window, made now if it was not yet; 0 off X11.
  unsigned long NativeWindow();
  // The time of the user's event that asks for the next Show (a hot-key press), so that the
  // window manager lets that show take focus.
  void NoteUserTime(std::uint32_t time);

  // Ends the web view and its processes; later events are dropped. Every exit path does this
  // (the destructor too), so nothing the shell started outlives the program.
  void Close();

  struct Impl;

 private:
  GtkThread& gtk_;
  std::atomic<bool> shown_{false};
  std::unique_ptr<Impl> impl_;
};

}  // namespace qev::desktop
