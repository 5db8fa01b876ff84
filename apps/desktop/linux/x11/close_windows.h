#pragma once

// "Quit All Apps" on an EWMH desktop: the window manager is asked to close other applications'
// windows, as their close buttons would, so each can still ask about unsaved work.

#include <functional>

#include "kernel/error.h"

namespace qev::desktop {

// A function that sends _NET_CLOSE_WINDOW for every managed window except this process's, the
// file manager's and the desktop's own (docks, the desktop background). Fails without X11.
std::function<Status()> CloseOtherWindowsX11();

}  // namespace qev::desktop
