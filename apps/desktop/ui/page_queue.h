#pragma once

// Events on their way to the page. The page takes one script at a time and is handed the next
// only once it has finished with the last, so a busy page never piles up work. Views waiting
// meanwhile are merged: each View is whole, so only the newest is worth drawing. Other events
// keep their order. Pure bookkeeping, used on the GTK thread only.
//
// A provisional View (a search has started, its rows are on their way) is held back for a
// moment: when the rows follow within it, the page draws one View instead of two. Each View the
// page takes costs it a frame of layout and painting, and the rows would wait for that frame.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace qev::desktop {

class PageQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Script {
    std::uint64_t id = 0;  // hand back to Done
    std::string text;
  };

  // Queues one event's script. A View replaces a View still waiting or held. A View with
  // `holdUntil` is held until then unless a newer View replaces it; events pushed after it may
  // go first.
  void Push(const std::string& name, std::string script,
            std::optional<Clock::time_point> holdUntil = std::nullopt);
  // The next script for the page, when the page is ready and free; it is in flight until Done.
  std::optional<Script> Next(Clock::time_point now = Clock::now());
  // When the View held back is due, if one is.
  std::optional<Clock::time_point> HeldUntil() const;
  // The page has finished with script id; stale ids (from before a reload) are ignored.
  void Done(std::uint64_t id);
  // The page is (re)loading: nothing is handed over until Ready, and what was in flight is lost.
  void Reset();
  void Ready();

  std::size_t Waiting() const { return waiting_.size(); }
  bool Busy() const { return inFlight_ != 0; }

  // Events other than Views kept while the page cannot take them; the oldest go first.
  static constexpr std::size_t maxWaiting = 256;

 private:
  struct Entry {
    std::string name;
    std::string script;
  };
  struct Held {
    std::string script;
    Clock::time_point until;
  };
  std::deque<Entry> waiting_;
  std::optional<Held> held_;
  bool ready_ = false;
  std::uint64_t inFlight_ = 0;  // 0: none
  std::uint64_t lastID_ = 0;
};

}  // namespace qev::desktop
