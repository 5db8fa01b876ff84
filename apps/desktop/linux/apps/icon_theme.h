#pragma once

// Icons from the desktop's icon theme, encoded as PNG. Safe from any thread: the GTK work runs
// on the thread that owns the default main context (the GTK thread while its loop runs).

#include <string>

#include "ports/host.h"

namespace qev::desktop {

// The icon of a file: a ".desktop" file gives its application's icon, any other existing path
// the icon of its content type. size × size pixels (64 when size is 0 or less); empty when
// there is no display, no such file or no icon.
ports::Bytes fileIconPNG(const std::string& path, int size);

// The icon of the application with that desktop-file id ("org.gnome.Calculator.desktop", the
// suffix optional); empty when no such application is installed or it has no icon.
ports::Bytes appIconPNG(const std::string& desktopID, int size);

}  // namespace qev::desktop
