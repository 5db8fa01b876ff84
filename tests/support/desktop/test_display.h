#pragma once

// For tests that draw: GTK on the session's display, or on a private Xvfb started on a free
// display number when there is none. The server lives until the test program exits.

#include <string>

namespace qev::desktop::testing {

// True once GTK is initialised on a display; otherwise false with the reason in why.
bool EnsureDisplay(std::string& why);

}  // namespace qev::desktop::testing
