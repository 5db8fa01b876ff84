#pragma once

// The clipboard history: what passed through the clipboard, in memory for the life of the
// process, newest first, with pinned entries that are never dropped.

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/context.h"
#include "ports/host.h"

namespace qev::contrib::clipboard {

// What an entry holds. Any other value is treated as text.
enum kind : int {
  kindText = 0,
  kindFile = 1,
  kindImage = 2,
};

// Image bytes are never changed once captured, so copies of an entry share them: listing a
// history full of screenshots must not copy every image on each keystroke.
using Image = std::shared_ptr<const ports::Bytes>;

// A private, immutable copy of bytes; absent for no bytes.
Image MakeImage(const ports::Bytes& bytes);

struct entry {
  std::string ID;
  clipboard::kind Kind = kindText;
  std::string Text;  // the text as copied, or the file path as reported
  Image PNG;         // kindImage only
  ports::Time Created{};
  bool Pinned = false;

  std::string kindLabel() const;
  std::string previewTitle() const;
  // The image bytes; empty when there are none.
  std::span<const std::uint8_t> PNGBytes() const;
  // Images compare by their bytes.
  bool operator==(const entry& o) const;
};

// Guards its entries with its own mutex; every operation is safe from any task.
class Store {
 public:
  static constexpr std::size_t maxEntries = 1000;
  // Bytes of text and image the unpinned entries may hold together, the newest aside: that one
  // always stays, however large. Past the bound the older entries that do not fit go, oldest
  // first, so one huge copy does not push out many small ones.
  static constexpr std::size_t maxBytes = 64 * 1024 * 1024;

  // clock gives capture times; absent, the system clock does.
  explicit Store(std::shared_ptr<ports::Clock> clock = nullptr) : clock_(std::move(clock)) {}

  // Inserts e first, or moves an entry with the same kind, text and image first with e's time
  // (keeping its own ID and pin).
  void Add(entry e);
  // Records a clipboard content: an image, else its file paths, else its text.
  void Capture(const ports::Paste& p);
  std::optional<entry> Get(const std::string& id);
  void Delete(const std::string& id);
  void TogglePin(const std::string& id);
  // A copy in store order.
  std::vector<entry> List();
  // The same list, shared and never changed: searches between two changes of the history
  // share it instead of making copies of their own.
  std::shared_ptr<const std::vector<entry>> Snapshot();
  std::size_t Len();

 private:
  ports::Time now();
  // Add for an entry whose image is already a private copy.
  void addOwned(entry e);
  void trimLocked();

  // Called with mu held before every change: the list to change. A reader may still hold the
  // list a Snapshot handed out; then the change goes to a copy and the reader keeps its own.
  std::vector<entry>& changedLocked();

  std::shared_ptr<ports::Clock> clock_;
  std::mutex mu;
  // Store order: newest capture first. Snapshots share it rather than copy it, so the history's
  // texts are held once and not a second time for the last listing.
  std::shared_ptr<std::vector<entry>> entries = std::make_shared<std::vector<entry>>();
};

// Display order: pinned first, then the later capture first.
std::weak_ordering cmpEntry(const entry& a, const entry& b);

// Fills out from the secure random source; false when that fails.
using RandomSource = bool (*)(std::span<std::uint8_t> out);
bool systemRandom(std::span<std::uint8_t> out);
// 32 lower-case hex digits of random bytes, or 48 of the local time's text when random fails.
std::string newID(RandomSource random = systemRandom);

// The first line of the trimmed text, at most 120 code points.
std::string clipPreview(std::string_view text);

// Captures each new clipboard content into store until ctx ends; the content present at start is
// not recorded. Where the clipboard counts its changes, each change is read as it comes, up to
// readBurst in a row and then one each readEvery (beyond that rate only the latest content of
// each such interval is recorded, and the log says so once per burst); a read that fails is
// tried again after interval. Elsewhere the clipboard is polled every interval. interval is
// 500 ms when not positive; every wait runs on clock.
void watch(const kernel::Context& ctx, Store& store, std::shared_ptr<ports::Clipboard> clipboard,
           std::shared_ptr<ports::Clock> clock, ports::Duration interval);

inline constexpr int readBurst = 20;
inline constexpr ports::Duration readEvery = std::chrono::milliseconds(50);

}  // namespace qev::contrib::clipboard
