#pragma once

// Starting files, links and applications through GIO, never waiting for what was started (nor
// through xdg-open, which runs some handlers in the foreground): the caller may be the
// launcher's loop. GIO is used on the thread that owns GLib's default main context; these
// calls go there and wait for the start, within a bound.

#include <string>
#include <vector>

#include "kernel/error.h"

namespace qev::desktop {

// The default handler of the file or folder at an absolute path, whatever the name looks like
// (a found file called "mailto:..." stays a file). A relative path is refused.
Status GioOpenPath(const std::string& path);
// The default handler of a link's scheme; a "file:" link opens the file it names. Text without
// a scheme is refused.
Status GioOpenLink(const std::string& link);
// The application of a desktop-file id (with or without ".desktop").
Status GioLaunchApp(const std::string& id);
// A program with its arguments, as an application the desktop started.
Status GioLaunchCommand(const std::vector<std::string>& argv);

}  // namespace qev::desktop
