#include "contrib/clipboard/store.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <string_view>

#include "contrib/common/log.h"
#include "contrib/common/text.h"
#include "kernel/text.h"
#include "ports/fake.h"

namespace qev::contrib::clipboard {

using namespace std::chrono_literals;

Image MakeImage(const ports::Bytes& bytes) {
  if (bytes.empty()) return nullptr;
  return std::make_shared<const ports::Bytes>(bytes);
}

// ---- entry ----

std::span<const std::uint8_t> entry::PNGBytes() const {
  if (!PNG) return {};
  return {PNG->data(), PNG->size()};
}

std::string entry::kindLabel() const {
  switch (Kind) {
    case kindFile:
      return "File";
    case kindImage:
      return "Image";
    default:
      return "Text";
  }
}

namespace {

bool sameBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace

bool entry::operator==(const entry& o) const {
  return ID == o.ID && Kind == o.Kind && Text == o.Text && sameBytes(PNGBytes(), o.PNGBytes()) &&
         Created == o.Created && Pinned == o.Pinned;
}

std::string entry::previewTitle() const {
  switch (Kind) {
    case kindFile: {
      std::string name = common::BaseName(Text);
      return name.empty() || name == "." ? "File" : name;
    }
    case kindImage:
      return "Image";
    default:
      return clipPreview(Text);
  }
}

// ---- Store ----

ports::Time Store::now() {
  return clock_ ? clock_->Now() : std::chrono::system_clock::now();
}

void Store::Add(entry e) {
  if (e.Kind == kindImage && e.PNG && !e.PNG->empty()) e.PNG = MakeImage(*e.PNG);
  addOwned(std::move(e));
}

void Store::addOwned(entry e) {
  if (e.ID.empty()) e.ID = newID();
  if (e.Created == ports::Time{}) e.Created = now();
  std::lock_guard lock(mu);
  auto& list = changedLocked();
  auto same = std::find_if(list.begin(), list.end(), [&](const entry& x) {
    return x.Kind == e.Kind && x.Text == e.Text && sameBytes(x.PNGBytes(), e.PNGBytes());
  });
  if (same == list.end()) {
    list.insert(list.begin(), std::move(e));
    trimLocked();
    return;
  }
  // The count did not grow, so no trim.
  same->Created = e.Created;
  std::rotate(list.begin(), same, same + 1);
}

void Store::Capture(const ports::Paste& p) {
  if (!p.PNG.empty()) {
    addOwned(entry{.Kind = kindImage, .PNG = MakeImage(p.PNG)});
    return;
  }
  if (!p.Paths.empty()) {
    for (const auto& path : p.Paths) {
      if (!kernel::TrimSpace(path).empty()) addOwned(entry{.Kind = kindFile, .Text = path});
    }
    return;
  }
  if (!kernel::TrimSpace(p.Text).empty()) addOwned(entry{.Kind = kindText, .Text = p.Text});
}

std::vector<entry>& Store::changedLocked() {
  if (entries.use_count() > 1) entries = std::make_shared<std::vector<entry>>(*entries);
  return *entries;
}

std::optional<entry> Store::Get(const std::string& id) {
  std::lock_guard lock(mu);
  for (const auto& e : *entries) {
    if (e.ID == id) return e;
  }
  return std::nullopt;
}

void Store::Delete(const std::string& id) {
  std::lock_guard lock(mu);
  auto it =
      std::find_if(entries->begin(), entries->end(), [&](const entry& e) { return e.ID == id; });
  if (it == entries->end()) return;
  const auto at = it - entries->begin();
  auto& list = changedLocked();
  list.erase(list.begin() + at);
}

void Store::TogglePin(const std::string& id) {
  std::lock_guard lock(mu);
  auto it =
      std::find_if(entries->begin(), entries->end(), [&](const entry& e) { return e.ID == id; });
  if (it == entries->end()) return;
  const auto at = it - entries->begin();
  auto& e = changedLocked()[static_cast<std::size_t>(at)];
  e.Pinned = !e.Pinned;
}

std::vector<entry> Store::List() {
  std::lock_guard lock(mu);
  return *entries;
}

std::shared_ptr<const std::vector<entry>> Store::Snapshot() {
  std::lock_guard lock(mu);
  return entries;
}

std::size_t Store::Len() {
  std::lock_guard lock(mu);
  return entries->size();
}

namespace {
std::size_t sizeOf(const entry& e) {
  return e.Text.size() + e.PNGBytes().size();
}
}  // namespace

void Store::trimLocked() {
  auto& list = *entries;  // already this store's own: trimming follows a change
  // The unpinned entries after the newest one, in store order (newest capture first).
  std::size_t bytes = 0;
  bool newest = true;
  for (const auto& e : list) {
    if (e.Pinned) continue;
    if (!newest) bytes += sizeOf(e);
    newest = false;
  }
  if (list.size() <= maxEntries && bytes <= maxBytes) return;
  std::vector<entry> kept;
  kept.reserve(list.size());
  std::size_t pinned = 0;
  for (auto& e : list) {
    if (e.Pinned) {
      kept.push_back(std::move(e));
      ++pinned;
    }
  }
  // The most recent unpinned ones, as many as the pinned leave room for and as fit the bytes.
  std::size_t room = pinned >= maxEntries ? 0 : maxEntries - pinned;
  std::size_t used = 0;
  newest = true;
  for (auto& e : list) {
    if (room == 0) break;
    if (e.Pinned) continue;
    const std::size_t size = sizeOf(e);
    if (newest || used + size <= maxBytes) {
      if (!newest) used += size;
      kept.push_back(std::move(e));
      --room;
    }
    newest = false;
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const entry& a, const entry& b) { return cmpEntry(a, b) < 0; });
  list = std::move(kept);
}

std::weak_ordering cmpEntry(const entry& a, const entry& b) {
  if (a.Pinned != b.Pinned) {
    return a.Pinned ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return b.Created <=> a.Created;  // later first
}

// ---- identifiers and previews ----

bool systemRandom(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string newID(RandomSource random) {
  std::array<std::uint8_t, 16> bytes{};
  if (random && random(bytes)) return hex(bytes);
  // Without randomness the local time, to the nanosecond, keeps identifiers apart.
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::floor<std::chrono::seconds>(now);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  n += static_cast<std::size_t>(
      std::snprintf(text + n, sizeof text - n, ".%09lld", static_cast<long long>(nanos)));
  return hex({reinterpret_cast<const std::uint8_t*>(text), n});
}

namespace {

bool onlySpaceFrom(std::string_view s, std::size_t at) {
  while (at < s.size()) {
    kernel::Rune r = kernel::DecodeRune(s, at);
    if (!kernel::IsSpace(r.cp)) return false;
    at += r.size;
  }
  return true;
}

}  // namespace

// Trimming the whole text first would decode all of it; a preview needs only its start. So
// walk at most one line of 120 code points, and look past it only to learn whether trailing
// white space inside it is also the end of the text.
std::string clipPreview(std::string_view text) {
  constexpr int maxRunes = 120;
  // Most clipboard text is ASCII: no decoding for it.
  auto next = [&](std::size_t at) -> kernel::Rune {
    auto c = static_cast<unsigned char>(text[at]);
    return c < 0x80 ? kernel::Rune{c, 1} : kernel::DecodeRune(text, at);
  };
  std::size_t begin = 0;
  while (begin < text.size()) {
    kernel::Rune r = next(begin);
    if (!kernel::IsSpace(r.cp)) break;
    begin += r.size;
  }
  std::size_t end = begin, afterLastWord = begin;
  for (int runes = 0; runes < maxRunes && end < text.size(); ++runes) {
    if (text[end] == '\r' || text[end] == '\n') break;
    kernel::Rune r = next(end);
    end += r.size;
    if (!kernel::IsSpace(r.cp)) afterLastWord = end;
  }
  if (afterLastWord < end && onlySpaceFrom(text, afterLastWord)) end = afterLastWord;
  return std::string(text.substr(begin, end - begin));
}

// ---- watcher ----

namespace {

// What the watcher remembers of the content it saw last, to skip a repeat: sizes and a hash
// rather than a copy, which would hold a large text a second time beside the history's own.
struct Seen {
  std::size_t text = 0, paths = 0, png = 0;
  std::size_t hash = 0;
  bool operator==(const Seen&) const = default;
};

Seen seen(const ports::Paste& p) {
  const std::hash<std::string_view> h;
  std::size_t x = h(p.Text);
  auto mix = [&x](std::size_t v) { x ^= v + 0x9e3779b97f4a7c15ull + (x << 6) + (x >> 2); };
  for (const auto& path : p.Paths) mix(h(path));
  mix(h(std::string_view(reinterpret_cast<const char*>(p.PNG.data()), p.PNG.size())));
  return Seen{p.Text.size(), p.Paths.size(), p.PNG.size(), x};
}

// The pace of reads after changes, as a token bucket kept by one time: the bucket is full when
// due is not after now, and each read moves due readEvery later.
class readPace {
 public:
  // How long the next read must wait for room in the bucket.
  ports::Duration Delay(ports::Time now) {
    settle(now);
    const ports::Time earliest = due_ - (readBurst - 1) * readEvery;
    return earliest > now ? earliest - now : ports::Duration::zero();
  }
  void Read(ports::Time now) {
    settle(now);
    due_ = std::max(due_, now) + readEvery;
  }
  // True once the reads have kept below the pace for long enough to fill the bucket again.
  bool Rested(ports::Time now) {
    settle(now);
    return due_ <= now;
  }

 private:
  // Reads alone never put due further ahead than a full burst: further, the wall clock went
  // back, and the bucket starts full again rather than hold reads back until it catches up.
  void settle(ports::Time now) {
    if (due_ > now + readBurst * readEvery) due_ = now;
  }
  ports::Time due_{};
};

struct watcher {
  const kernel::Context& ctx;
  Store& store;
  ports::Clipboard& clipboard;
  ports::Clock& clock;
  ports::Duration interval;
  Seen last;

  // Records the content of one read; false when it failed.
  bool capture() {
    auto read = clipboard.Read();
    if (!read) return false;
    const Seen fresh = seen(*read);
    if (fresh != last) {
      last = fresh;
      store.Capture(*read);
    }
    return true;
  }

  // Reads as soon as the count moves. An owner holds the content only until the next one takes
  // over, so a read left for later may find the next content instead: two copies in quick
  // succession would leave only the second.
  void onChanges(std::uint64_t changes) {
    readPace pace;
    bool coalescing = false;
    while (!ctx.Done()) {
      auto now = clipboard.WaitChanges(changes, ctx.Token());
      if (!now) return;
      if (coalescing && pace.Rested(clock.Now())) coalescing = false;
      if (auto wait = pace.Delay(clock.Now()); wait > ports::Duration::zero()) {
        if (!coalescing) {
          coalescing = true;
          const auto every = std::chrono::duration_cast<std::chrono::milliseconds>(readEvery);
          common::Log("clipboard: more than " + std::to_string(readBurst) +
                      " changes a second; recording only the latest content of each " +
                      std::to_string(every.count()) + " ms while they come this fast");
        }
        if (!clock.After(wait)->Recv(ctx.Token())) return;
        // The changes that came while waiting make one read.
        now = clipboard.Changes().value_or(*now);
      }
      pace.Read(clock.Now());
      if (!capture()) {
        // The owner did not hand the content over: it is asked again after a while, or the next
        // owner is asked at once.
        if (!clock.After(interval)->Recv(ctx.Token())) return;
        continue;
      }
      changes = *now;
    }
  }

  // Re-armed after each tick rather than kept on a fixed schedule: a wall-clock jump must not
  // stall the watcher, and a slow read simply delays the next one.
  void polling(std::optional<std::uint64_t> changes) {
    while (!ctx.Done()) {
      if (!clock.After(interval)->Recv(ctx.Token())) return;
      // Nothing changed: no read (a large text would be copied and compared every tick).
      auto now = clipboard.Changes();
      if (now && now == changes) continue;
      if (capture()) changes = now;
    }
  }
};

}  // namespace

void watch(const kernel::Context& ctx, Store& store, std::shared_ptr<ports::Clipboard> clipboard,
           std::shared_ptr<ports::Clock> clock, ports::Duration interval) {
  if (!clipboard) return;
  if (!clock) clock = std::make_shared<ports::RealClock>();
  if (interval <= ports::Duration::zero()) interval = 500ms;
  watcher w{ctx, store, *clipboard, *clock, interval, seen(ports::Paste{})};
  // Whatever is on the clipboard at start was not copied while we watched.
  auto changes = clipboard->Changes();
  if (auto first = clipboard->Read()) w.last = seen(*first);
  if (changes) {
    w.onChanges(*changes);
  } else {
    w.polling(changes);
  }
}

}  // namespace qev::contrib::clipboard
