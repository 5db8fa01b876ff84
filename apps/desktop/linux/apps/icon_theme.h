#pragma once

// Icons from the desktop's icon theme, encoded as PNG. Safe from any thread: the GTK work runs
// on the thread that owns the default main context (the GTK thread while its loop runs).

#include <span>
#include <string>
#include <string_view>

#include "ports/host.h"

namespace qev::desktop {

// Every picture is a square of size × scale pixels: the icon the theme has for size points at
// that scale (size 64 when 0 or less, scale 1 when less than 1).

// The icon of a file: a ".desktop" file gives its application's icon, any other existing path
// the icon of its content type; empty when there is no display, no such file or no icon.
ports::Bytes fileIconPNG(const std::string& path, int size, int scale = 1);

// The icon of the application with that desktop-file id ("org.gnome.Calculator.desktop", the
// suffix optional); empty when no such application is installed or it has no icon.
ports::Bytes appIconPNG(const std::string& desktopID, int size, int scale = 1);

// The first of names, in order, that the theme (or our own icons, symbol_icons.h) has. When
// symbolic is set each name's symbolic variant is preferred; a symbolic icon comes out in one
// colour, its shape in the alpha channel. Empty when the theme has none of them.
ports::Bytes themedIconPNG(std::span<const std::string_view> names, int size, int scale,
                           bool symbolic);

}  // namespace qev::desktop
