#pragma once

// Ending the session through the desktop's session manager, which asks each application to save
// its work and quit before the session ends and the computer restarts or shuts down. Spoken to
// over the session bus: GNOME's (org.gnome.SessionManager, also served by desktops built on
// it), Plasma's (org.kde.Shutdown) and KDE's older one (org.kde.ksmserver).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/error.h"

namespace qev::desktop {

enum class SessionEnd { LogOut, Restart, ShutDown };

// "log out", "restart", "shut down": for messages.
std::string_view Name(SessionEnd what);

// How long each step on the bus (connecting, asking who owns a name, the request itself) may
// take.
inline constexpr std::chrono::milliseconds sessionBusLimit{3000};

// Asks the first session manager that owns its name on the bus at busAddress to end the session
// as asked. None when the bus has no session manager this knows (or cannot be reached): the
// caller then ends the session another way. Otherwise the request's outcome; a manager that
// does not answer within limit is an error, never a reason to go around it.
//
// Blocks the calling thread for at most a few times limit, running a main context of its own
// meanwhile: never call it on a thread that runs a GLib main loop (the GTK thread).
std::optional<Status> AskSessionManager(const std::string& busAddress, SessionEnd what,
                                        std::chrono::milliseconds limit = sessionBusLimit);

// The same on this process's session bus: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR. None without either.
std::optional<Status> AskSessionManager(SessionEnd what);

}  // namespace qev::desktop
