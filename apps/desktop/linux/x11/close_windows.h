#pragma once

// "Quit All Apps" on an EWMH desktop: the window manager is asked to close other applications'
// windows, as their close buttons would, so each can still ask about unsaved work.

#include <functional>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace qev::desktop {

struct OtherWindows {
  // Sends _NET_CLOSE_WINDOW for every managed window except this process's, the file manager's
  // and the desktop's own (docks, the desktop background). Fails without X11.
  std::function<Status()> close;
  // The applications whose windows close asks to close that are still managed, in the window
  // manager's order, each once: the class of its windows (WM_CLASS), else their instance name,
  // else their title. Fails without X11.
  std::function<Expected<std::vector<std::string>>()> open;
};

// Both on one connection of their own.
OtherWindows OtherWindowsX11();

}  // namespace qev::desktop
