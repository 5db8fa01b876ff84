#pragma once

// The Linux backdrop: the glass is drawn by the page over a transparent window, so the window
// needs an RGBA visual and a compositor; where the window manager offers a blur behind windows
// it is requested too. Runs on the GTK thread only.

#include <functional>
#include <string>
#include <utility>

typedef struct _GtkWidget GtkWidget;

namespace qev::desktop {

// Takes the backdrop's steps, one at a time.
using StepLog = std::function<void(const std::string& step)>;

// Reports each application of the backdrop to the program's log as one line of its steps, and
// only when it differs from the last one: the backdrop is applied three times on every show and
// its outcome rarely changes.
class BackdropLog {
 public:
  explicit BackdropLog(std::function<void(const std::string& line)> out) : out_(std::move(out)) {}
  // Runs apply with a log that gathers its steps; returns what apply returned.
  bool Apply(const std::function<bool(const StepLog& log)>& apply);

 private:
  std::function<void(const std::string&)> out_;
  std::string last_;
};

// Logs "xid=", "rgbaVisual r=", then on a realized X11 window "composited r=", "blurBehind r="
// and "ok="; ok when the window has an RGBA visual and a compositor runs. The visual only takes
// effect when set before the window is realized, so call this once before the first show too.
bool ApplyBackdrop(GtkWidget* window, const StepLog& log);

// True when a real blur is behind the realized window: an RGBA visual, a compositor, and a
// window manager that blurs behind windows on request. Without one the page must draw its card
// opaque enough to read.
bool BlurBehind(GtkWidget* window);

}  // namespace qev::desktop
