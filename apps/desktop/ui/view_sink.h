#pragma once

// The view sink: keeps the latest View and sends every View to the page as "launcher:view".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "kernel/types.h"

namespace qev::desktop {

class EventSink final : public kernel::ViewSink {
 public:
  // Delivers one named event with its JSON payload to the page. A provisional View is one that
  // says a search has started while its rows are still coming: the View with the rows usually
  // follows within milliseconds, and may take its place.
  using Emitter =
      std::function<void(const std::string& name, const std::string& json, bool provisional)>;

  // A long list reaches the page a part at a time: each View carries its first rows and the
  // selected one with a few before and after it, besides "RowCount" (the whole list's size) and
  // "RowsVersion" (which changes whenever the rows do). A selection far down the list (a row
  // preferred over the top ones) leaves the rows between out: "RowsGap" [from, to) names them,
  // and the rows carried after `from` stand at their own places from `to` on. The page asks for
  // the rest with Rows as it scrolls. Serialising and evaluating hundreds of rows in every View
  // held up the frame that answers a keystroke. Last keeps the whole View.
  // (The page draws as many rows around the selected one as are carried here.)
  static constexpr std::size_t pageRows = 40;
  static constexpr std::size_t pageRowsBeforeSelected = 10;
  static constexpr std::size_t pageRowsAfterSelected = 10;
  static constexpr std::size_t maxRowsAsked = 200;

  // Without an emitter the sink only keeps the latest View.
  explicit EventSink(Emitter emit = nullptr) : emit_(std::move(emit)) {}

  // Stores the View, then emits outside the lock so a slow page never holds up Last. Called
  // from one thread at a time (the launcher's loop).
  void Present(kernel::View v) override;
  kernel::View Last();
  // The latest View in the page's form, as Present emits it.
  std::string PageJSON();
  // Up to `count` rows (at most maxRowsAsked) of the latest View from index `from`, as a JSON
  // list; none while the rows are no longer those of `version`.
  std::optional<std::string> Rows(std::uint64_t version, std::size_t from, std::size_t count);

 private:
  static std::string pageJSON(kernel::View& v, std::uint64_t version);

  const Emitter emit_;
  std::mutex mu_;
  kernel::View last_;
  std::uint64_t rowsVersion_ = 0;
  // The last View emitted, in the page's form, and whether it was provisional; the presenting
  // thread's alone.
  std::string sent_;
  bool sentProvisional_ = false;
};

}  // namespace qev::desktop
