#pragma once

// The Linux backdrop: the glass is drawn by the page over a transparent window, so the window
// needs an RGBA visual and a compositor; where the window manager offers a blur behind windows
// it is requested too. Runs on the GTK thread only.

#include <functional>
#include <optional>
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

// The panel's backdrop over its life: applied once when made (the visual only takes before the
// window is first realized), at each show and twice shortly after (the compositor takes the
// window a moment after it maps), each application logged through a BackdropLog; and what the
// page was last told about the blur behind it.
class PanelBackdrop {
 public:
  PanelBackdrop(GtkWidget* window, std::function<void(const std::string& line)> log);
  ~PanelBackdrop();
  PanelBackdrop(const PanelBackdrop&) = delete;
  PanelBackdrop& operator=(const PanelBackdrop&) = delete;

  void Show();
  // Whether a real blur is behind the window, when the page has not been told that yet.
  std::optional<bool> BlurNews();
  // A new page starts from its default, opaque card: it has been told nothing.
  void PageLoading() { blurSent_.reset(); }

 private:
  bool apply();

  GtkWidget* window_;
  BackdropLog log_;
  unsigned reapply_ = 0;  // the timer of the next application after a show
  std::optional<bool> blurSent_;
};

}  // namespace qev::desktop
