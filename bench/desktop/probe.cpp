// qev_probe: times what a user sees of the running program on an X display. It sends real key
// events through XTest and watches the panel window's pixels and map state, woken by the
// window's damage events (with a short poll beside them), so each figure is the time from the
// key to the first frame that shows the result.
//
//   qev_probe firstpaint T0_US TIMEOUT_S   launch (T0, realtime microseconds) -> card drawn
//   qev_probe hotkey N                     hot-key -> panel mapped, drawn and focused; N times
//   qev_probe keys N KEY [KEY2]            KEY -> new rows drawn (and KEY2 -> changed rows
//                                          drawn), then BackSpace; N times
//   qev_probe record SECONDS DIR           every distinct frame as DIR/NNNN-MS.pam (debugging)
//
// Figures go to standard output as "sample NAME MS" lines; anything else goes to standard error.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The query bar is the card's top 62 px; the rows are drawn below it.
constexpr int barHeight = 62;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int64_t realtimeUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int xErrors = 0;
int onXError(Display*, XErrorEvent*) {
  ++xErrors;  // the panel may unmap or go away between two calls
  return 0;
}

struct Frame {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xAARRGGBB
  bool operator==(const Frame&) const = default;
};

class Probe {
 public:
  bool Open() {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
      std::fprintf(stderr, "probe: cannot open the display\n");
      return false;
    }
    XSetErrorHandler(onXError);
    int major = 0, minor = 0, ev = 0, err = 0;
    if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
      std::fprintf(stderr, "probe: no XTest on the display\n");
      return false;
    }
    haveDamage_ = XDamageQueryExtension(dpy_, &damageEvent_, &err);
    // Keep the pointer off the card: a hovered row would change its pixels.
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, 0, 0);
    XSync(dpy_, False);
    return true;
  }

  ~Probe() {
    if (damage_) XDamageDestroy(dpy_, damage_);
    if (dpy_) XCloseDisplay(dpy_);
  }

  // The panel: the window titled "Qev" anywhere in the tree (a window manager reparents it).
  // GTK may replace an unmapped window (a new visual), so an unmapped one is looked up again.
  // The walk costs a few dozen round trips: at most every 50 ms while the window is unmapped.
  Window Find() {
    if (win_ && Viewable()) return win_;
    if (win_ && searched_ && msSince(*searched_) < 50) return win_;
    searched_ = Clock::now();
    Window found = findIn(DefaultRootWindow(dpy_), 0);
    if (found != win_) {
      if (damage_) XDamageDestroy(dpy_, damage_);
      damage_ = 0;
      win_ = found;
      if (win_ && haveDamage_) damage_ = XDamageCreate(dpy_, win_, XDamageReportNonEmpty);
      last_.reset();
      XSync(dpy_, False);
    }
    return win_;
  }

  bool Viewable() {
    XWindowAttributes a;
    if (!win_ || !XGetWindowAttributes(dpy_, win_, &a)) return false;
    return a.map_state == IsViewable;
  }

  // Whether the keyboard focus is on the panel or inside it.
  bool Focused() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    for (Window w = focus; w && w != PointerRoot;) {
      if (w == win_) return true;
      Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      if (parent == root) return false;
      w = parent;
    }
    return false;
  }

  // The panel's pixels. A grab costs the busy display a copy of the whole window, so between
  // damage events the last one serves, renewed every 50 ms in case an event went missing.
  std::optional<Frame> Grab() {
    XWindowAttributes a;
    if (!win_ || !XGetWindowAttributes(dpy_, win_, &a) || a.map_state != IsViewable) {
      last_.reset();
      return std::nullopt;
    }
    if (damage_ && last_ && !dirty_ && msSince(lastGrab_) < 50 && last_->w == a.width &&
        last_->h == a.height)
      return last_;
    dirty_ = false;
    lastGrab_ = Clock::now();
    last_.reset();
    int before = xErrors;
    XImage* img = XGetImage(dpy_, win_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img || xErrors != before) {
      if (img) XDestroyImage(img);
      return std::nullopt;
    }
    Frame f{a.width, a.height, std::vector<uint32_t>(size_t(a.width) * a.height)};
    const uint32_t opaqueBits = a.depth == 32 ? 0 : 0xff000000u;
    const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
    for (int y = 0; y < a.height; ++y) {
      uint32_t* row = &f.px[size_t(y) * a.width];
      if (direct) {
        std::memcpy(row, img->data + size_t(y) * img->bytes_per_line, size_t(a.width) * 4);
        if (opaqueBits)
          for (int x = 0; x < a.width; ++x) row[x] |= opaqueBits;
      } else {
        for (int x = 0; x < a.width; ++x)
          row[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) | opaqueBits;
      }
    }
    XDestroyImage(img);
    last_ = f;
    return f;
  }

  // Waits up to `ms` for the panel to be damaged (or for the poll interval to pass).
  void Wait(double ms) {
    XFlush(dpy_);
    const auto until = Clock::now() + std::chrono::microseconds(int64_t(ms * 1000));
    for (;;) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (damage_ && e.type == damageEvent_ + XDamageNotify) {
          XDamageSubtract(dpy_, damage_, None, None);
          dirty_ = true;
          return;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      ::poll(&p, 1, int(left.count()) + 1);
      if (!(p.revents & POLLIN)) return;
    }
  }

  // Presses keys (keysym names) together through XTest, as a user would, and releases them.
  // Returns the time the last key went down.
  Clock::time_point Press(const std::vector<std::string>& keys) {
    std::vector<KeyCode> codes;
    for (const auto& k : keys) codes.push_back(XKeysymToKeycode(dpy_, XStringToKeysym(k.c_str())));
    for (size_t i = 0; i + 1 < codes.size(); ++i) XTestFakeKeyEvent(dpy_, codes[i], True, 0);
    XSync(dpy_, False);
    auto t0 = Clock::now();
    XTestFakeKeyEvent(dpy_, codes.back(), True, 0);
    XFlush(dpy_);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, 0);
    XFlush(dpy_);
    return t0;
  }

  Display* Dpy() { return dpy_; }

 private:
  // GTK's small client-leader window carries the program's name too: the largest one wins.
  Window findIn(Window w, int depth) {
    std::vector<Window> named;
    collect(w, depth, named);
    Window best = 0;
    long bestArea = 0;
    for (Window c : named) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, c, &a)) continue;
      long area = long(a.width) * a.height;
      if (area > bestArea && a.width >= 100) best = c, bestArea = area;
    }
    return best;
  }

  void collect(Window w, int depth, std::vector<Window>& named) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
      if (std::strcmp(name, "Qev") == 0) named.push_back(w);
      XFree(name);
    }
    if (depth > 3) return;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return;
    for (unsigned i = 0; i < n; ++i) collect(children[i], depth + 1, named);
    if (children) XFree(children);
  }

  Display* dpy_ = nullptr;
  Window win_ = 0;
  std::optional<Clock::time_point> searched_;
  std::optional<Frame> last_;
  Clock::time_point lastGrab_;
  bool dirty_ = true;
  Damage damage_ = 0;
  bool haveDamage_ = false;
  int damageEvent_ = 0;
};

// Damage events wake the probe; the poll catches a frame whose event it missed.
constexpr double pollMs = 4;

size_t opaque(const Frame& f) {
  return size_t(
      std::count_if(f.px.begin(), f.px.end(), [](uint32_t p) { return (p >> 24) > 0x80; }));
}

// Pixels that differ between two frames of one size, in rows [y0, y1).
size_t differing(const Frame& a, const Frame& b, int y0 = 0, int y1 = 1 << 30) {
  if (a.w != b.w || a.h != b.h) return size_t(a.w) * a.h;
  size_t n = 0;
  for (int y = std::max(0, y0); y < std::min(a.h, y1); ++y)
    for (int x = 0; x < a.w; ++x) n += a.px[size_t(y) * a.w + x] != b.px[size_t(y) * a.w + x];
  return n;
}

// More than a blinking caret changes.
constexpr size_t caretPixels = 200;

bool sameRows(const Frame& a, const Frame& b) {
  return differing(a, b, barHeight) == 0;
}

void sample(const char* name, double ms) {
  std::printf("sample %s %.2f\n", name, ms);
  std::fflush(stdout);
}

// Waits until `done` accepts a frame of the panel; the time of the wake-up that brought it.
template <class F>
std::optional<double> until(Probe& p, Clock::time_point t0, double timeoutMs, F done) {
  while (msSince(t0) < timeoutMs) {
    const double at = msSince(t0);
    if (done(at)) return at;
    p.Wait(pollMs);
  }
  return std::nullopt;
}

// Launch -> the card first drawn. The window may map black or clear before the page paints;
// the card counts as drawn from the first frame that is close to the card the panel settles
// on (nothing but the caret changing for a second). Text that arrives later (a font) is a
// small part of it.
int firstPaint(Probe& p, int64_t t0us, double timeoutS) {
  struct Seen {
    double at;
    Frame f;
  };
  std::vector<Seen> seen;
  double lastChange = 0;
  const double nowMs = double(realtimeUs() - t0us) / 1000.0;
  const auto t0 = Clock::now() - std::chrono::microseconds(int64_t(nowMs * 1000));
  while (msSince(t0) < timeoutS * 1000) {
    const double at = msSince(t0);
    if (p.Find()) {
      if (auto f = p.Grab(); f && (seen.empty() || !(*f == seen.back().f))) {
        if (seen.empty() || differing(*f, seen.back().f) > caretPixels) lastChange = at;
        seen.push_back({at, std::move(*f)});
      }
    }
    if (!seen.empty() && opaque(seen.back().f) > 0 && at - lastChange > 1000) break;
    p.Wait(pollMs);
  }
  if (seen.empty() || opaque(seen.back().f) == 0) {
    std::fprintf(stderr, "probe: no card drawn within %.0f s (window %s, %s, %zu frames)\n",
                 timeoutS, p.Find() ? "found" : "not found", p.Viewable() ? "mapped" : "unmapped",
                 seen.size());
    return 1;
  }
  // Close: at least three quarters of the way from the window first mapped (black, or
  // transparent) to the settled card, so that a window painted black is never counted as drawn.
  const Frame& card = seen.back().f;
  const size_t slack = differing(seen.front().f, card) / 4;
  for (const auto& s : seen) {
    if (differing(s.f, card) <= slack) {
      sample("mapped_ms", seen.front().at);
      sample("first_paint_ms", s.at);
      break;
    }
  }
  return 0;
}

// The idle card with the caret shown: of the frames seen over a blink or two, the one whose
// blinking pixels stand out from the field beside them.
Frame caretShown(const std::vector<Frame>& frames) {
  if (frames.size() < 2) return frames.front();
  const Frame &a = frames[0], &b = frames[1];
  int x1 = -1;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (a.px[size_t(y) * a.w + x] != b.px[size_t(y) * a.w + x]) x1 = std::max(x1, x);
  auto standsOut = [&](const Frame& f, const Frame& other) {
    size_t n = 0;
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w && x1 + 4 < f.w; ++x) {
        size_t i = size_t(y) * f.w + x;
        if (f.px[i] != other.px[i]) n += f.px[i] != f.px[size_t(y) * f.w + x1 + 4];
      }
    return n;
  };
  return standsOut(a, b) >= standsOut(b, a) ? a : b;
}

// The distinct frames of the panel over `ms` (the caret blinks about twice a second).
std::vector<Frame> distinctFrames(Probe& p, double ms) {
  std::vector<Frame> out;
  auto t0 = Clock::now();
  while (msSince(t0) < ms) {
    if (auto f = p.Grab(); f && std::find(out.begin(), out.end(), *f) == out.end())
      out.push_back(std::move(*f));
    p.Wait(20);
  }
  return out;
}

// Frames a failed sample saw, for a look afterwards (QEV_PROBE_DUMP names a folder).
void dump(const Frame& f, const std::string& name) {
  const char* dir = std::getenv("QEV_PROBE_DUMP");
  if (!dir || !*dir) return;
  if (FILE* out = std::fopen((std::string(dir) + "/" + name + ".pam").c_str(), "wb")) {
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 f.w, f.h);
    for (uint32_t px : f.px) {
      unsigned char c[4] = {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px), uint8_t(px >> 24)};
      std::fwrite(c, 1, 4, out);
    }
    std::fclose(out);
  }
}

int hotkey(Probe& p, int n) {
  const std::vector<std::string> keys{"Control_L", "Shift_L", "space"};
  if (!p.Find() || !p.Viewable()) {
    std::fprintf(stderr, "probe: the panel is not showing\n");
    return 1;
  }
  auto hide = [&] {
    auto t0 = p.Press(keys);
    if (!until(p, t0, 3000, [&](double) { return !p.Viewable(); })) return false;
    sample("hide_ms", msSince(t0));
    return true;
  };
  // The idle card as the hot-key shows it: after one hide and show, still for a blink or two.
  std::vector<Frame> idle;
  Frame shown;
  auto learn = [&] {
    if (!hide()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = p.Press(keys);
    if (!until(p, t0, 3000, [&](double) { return p.Find() && p.Viewable(); })) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    idle = distinctFrames(p, 1300);
    if (idle.empty() || idle.size() > 2) {
      std::fprintf(stderr, "probe: the idle panel does not hold still (%zu frames)\n", idle.size());
      return false;
    }
    shown = caretShown(idle);
    return true;
  };
  if (!learn()) return 1;
  int failures = 0;
  for (int i = 0; i < n; ++i) {
    if (!hide()) {
      std::fprintf(stderr, "probe: the hot-key did not hide the panel\n");
      return 1;
    }
    // Hidden for a moment, as between two uses.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * (i % 5)));
    auto t0 = p.Press(keys);
    std::optional<double> mapped, focused, drawn;
    std::optional<Frame> last;
    auto done = until(p, t0, 3000, [&](double at) {
      if (!mapped && p.Find() && p.Viewable()) mapped = at;
      if (!mapped) return false;
      if (!focused && p.Focused()) focused = at;
      last = p.Grab();
      if (!drawn && last && std::find(idle.begin(), idle.end(), *last) != idle.end()) drawn = at;
      return focused && last && *last == shown;
    });
    if (!done) {
      std::fprintf(stderr,
                   "probe: hot-key %d: no focused idle card within 3 s (mapped %s, focused %s, "
                   "%zu pixels unlike the idle card)\n",
                   i, mapped ? "yes" : "no", focused ? "yes" : "no",
                   last ? differing(*last, shown) : size_t(0));
      if (last) dump(*last, "hotkey-" + std::to_string(i) + "-seen");
      dump(shown, "hotkey-" + std::to_string(i) + "-idle");
      ++failures;
      // The card may have changed for good (a new state of the page): learn it again.
      if (mapped && !learn()) return 1;
      continue;
    }
    // The caret shows that the field has the focus, but it appears in the phase of its blink:
    // the figure is the window focused with the idle card drawn, once the caret did show.
    sample("hotkey_mapped_ms", *mapped);
    sample("hotkey_focused_ms", *focused);
    sample("hotkey_drawn_ms", *drawn);
    sample("hotkey_caret_ms", *done);
    sample("hotkey_ms", std::max(*focused, *drawn));
  }
  return failures > n / 10 ? 1 : 0;
}

struct Typed {
  double first;    // the first frame whose rows differ from before the key
  double settled;  // the last change, once nothing changed for 300 ms
  Frame last;
};

// Presses `key` and watches the rows area until it settles. With QEV_PROBE_TRACE set, the times
// of the key and of the first changed frame go to standard error as realtime microseconds, to
// line up with timestamps taken inside the program.
std::optional<Typed> typeKey(Probe& p, const std::string& key, const std::optional<Frame>& before,
                             const char* name) {
  auto t0 = p.Press({key});
  const int64_t t0us = realtimeUs() - int64_t(msSince(t0) * 1000);
  std::optional<Frame> last;
  double lastChange = 0;
  std::optional<double> first;
  until(p, t0, 10000, [&](double at) {
    auto f = p.Grab();
    if (f && before && !sameRows(*f, *before)) {
      if (!first) first = at;
      if (!last || !sameRows(*f, *last)) {
        last = std::move(f);
        lastChange = at;
      }
    }
    return first && at - lastChange > 300;
  });
  if (!first) return std::nullopt;
  if (std::getenv("QEV_PROBE_TRACE")) {
    std::fprintf(stderr, "TRACE %lld probe_%s_key 0 0\nTRACE %lld probe_%s_rows 0 0\n",
                 static_cast<long long>(t0us), name,
                 static_cast<long long>(t0us + int64_t(*first * 1000)), name);
  }
  return Typed{*first, lastChange, std::move(*last)};
}

// KEY into the idle panel -> new rows drawn; with KEY2, then KEY2 into the rows shown ->
// changed rows drawn (a second letter); then BackSpace back to the idle card.
int keys(Probe& p, int n, const std::string& key, const std::string& key2) {
  if (!p.Find() || !p.Viewable()) {
    std::fprintf(stderr, "probe: the panel is not showing\n");
    return 1;
  }
  auto idle = p.Grab();
  if (!idle) {
    std::fprintf(stderr, "probe: the panel is not showing\n");
    return 1;
  }
  int failures = 0;
  for (int i = 0; i < n; ++i) {
    auto before = p.Grab();
    auto typed = typeKey(p, key, before, "key");
    int erase = 1;
    if (!typed) {
      std::fprintf(stderr, "probe: key %d: no new rows drawn within 10 s\n", i);
      if (before) dump(*before, "key-" + std::to_string(i) + "-before");
      if (auto f = p.Grab()) dump(*f, "key-" + std::to_string(i) + "-after");
      ++failures;
    } else {
      sample("key_rows_ms", typed->first);
      sample("key_settled_ms", typed->settled);
      if (!key2.empty()) {
        auto again = typeKey(p, key2, typed->last, "key2");
        if (!again) {
          std::fprintf(stderr, "probe: key %d: the second key changed no rows within 10 s\n", i);
          dump(typed->last, "key2-" + std::to_string(i) + "-before");
          ++failures;
          erase = 2;
        } else {
          sample("key2_rows_ms", again->first);
          sample("key2_settled_ms", again->settled);
          // Back to the first letter's rows, so that the last BackSpace is timed as without.
          if (!typeKey(p, "BackSpace", again->last, "back")) erase = 2;
        }
      }
    }
    Clock::time_point t1;
    for (int k = 0; k < erase; ++k) t1 = p.Press({"BackSpace"});
    if (!until(p, t1, 10000, [&](double) {
          auto f = p.Grab();
          return f && sameRows(*f, *idle);
        })) {
      std::fprintf(stderr, "probe: BackSpace did not bring the idle card back\n");
      return 1;
    }
    if (erase == 1) sample("backspace_ms", msSince(t1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return failures > n / 10 ? 1 : 0;
}

int record(Probe& p, double seconds, const std::string& dir) {
  auto t0 = Clock::now();
  std::optional<Frame> last;
  int count = 0;
  while (msSince(t0) < seconds * 1000) {
    double at = msSince(t0);
    if (p.Find()) {
      if (auto f = p.Grab(); f && (!last || !(*f == *last))) {
        char name[64];
        std::snprintf(name, sizeof name, "/%04d-%07.1f.pam", count++, at);
        if (FILE* out = std::fopen((dir + name).c_str(), "wb")) {
          std::fprintf(out,
                       "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                       f->w, f->h);
          for (uint32_t px : f->px) {
            unsigned char c[4] = {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px),
                                  uint8_t(px >> 24)};
            std::fwrite(c, 1, 4, out);
          }
          std::fclose(out);
        }
        std::fprintf(stderr, "%8.1f ms frame %s opaque %zu focused %d\n", at, name, opaque(*f),
                     p.Focused());
        last = std::move(f);
      }
    }
    p.Wait(pollMs);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] {
    std::fprintf(
        stderr,
        "usage: qev_probe firstpaint T0_US TIMEOUT_S | hotkey N | keys N KEY [KEY2] | record "
        "SECONDS DIR\n");
    return 2;
  };
  if (args.empty()) return usage();
  Probe p;
  if (!p.Open()) return 1;
  if (args[0] == "firstpaint" && args.size() == 3)
    return firstPaint(p, std::atoll(args[1].c_str()), std::atof(args[2].c_str()));
  if (args[0] == "hotkey" && args.size() == 2) return hotkey(p, std::atoi(args[1].c_str()));
  if (args[0] == "keys" && (args.size() == 3 || args.size() == 4))
    return keys(p, std::atoi(args[1].c_str()), args[2], args.size() == 4 ? args[3] : "");
  if (args[0] == "record" && args.size() == 3)
    return record(p, std::atof(args[1].c_str()), args[2]);
  return usage();
}
