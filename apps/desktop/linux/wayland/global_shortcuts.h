#pragma once

// The panel's hot-key under Wayland, where no application may grab keys for itself: the
// desktop's portal (org.freedesktop.portal.GlobalShortcuts on the session bus) binds it on our
// behalf, possibly after asking the user, and tells us each time it is pressed.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kernel/error.h"

namespace qev::desktop {

// The shortcut as the desktop bound it.
struct BoundShortcut {
  // How the desktop describes its trigger ("Ctrl+Shift+Space"); empty when it did not say.
  std::string trigger;
};

// How long the client waits on the desktop.
struct ShortcutLimits {
  // Each step on the bus: connecting, each call and its reply.
  std::chrono::milliseconds bus{3000};
  // The desktop's answer to a request, which may wait on the user in a dialog of its own.
  std::chrono::milliseconds answer{60000};
};

// One global-shortcuts session holding the "toggle" shortcut, with a connection, a main context
// and a thread of its own: it never needs the GTK thread. The session ends (the portal is told
// to close it) when this is destroyed.
class GlobalShortcuts {
 public:
  // Connects to the bus at busAddress, starts a session and binds the toggle shortcut, asking
  // for Ctrl+Shift+Space. onActivated runs on the client's thread each time the shortcut fires:
  // it must return soon and must not destroy this. Blocks the calling thread until the desktop
  // has answered, for at most a few times limits.bus plus limits.answer twice: the desktop may
  // be waiting on the user, so call it off the GTK thread.
  //
  // The error says why there is no shortcut: "the desktop offers no global shortcuts" (no
  // portal, or one without this interface), "the shortcut was refused" (the user said no), or
  // that the desktop failed or did not answer in time.
  static Expected<std::unique_ptr<GlobalShortcuts>> Bind(const std::string& busAddress,
                                                         std::function<void()> onActivated,
                                                         ShortcutLimits limits = {});
  // The same on this process's session bus (see SessionBusAddress).
  static Expected<std::unique_ptr<GlobalShortcuts>> Bind(std::function<void()> onActivated);

  // Closes the session and stops the thread; an onActivated that is running finishes first.
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  const BoundShortcut& Bound() const { return bound_; }

  class Client;

 private:
  GlobalShortcuts(std::unique_ptr<Client> client, BoundShortcut bound);

  std::unique_ptr<Client> client_;
  BoundShortcut bound_;
};

// The hot-key through the portal without the caller waiting on the desktop (or on the dialog
// it may show first): binds on a thread of its own and holds the binding until destroyed.
class PortalHotkey {
 public:
  // onPress runs on the binding's thread each time the shortcut fires; outcome runs once on
  // that thread, with what the desktop bound or why nothing was.
  PortalHotkey(std::function<void()> onPress,
               std::function<void(const Expected<BoundShortcut>&)> outcome);
  // Ends the binding and joins its thread.
  ~PortalHotkey();

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::jthread thread_;
};

}  // namespace qev::desktop
