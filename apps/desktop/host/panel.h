#pragma once

// The view sink: keeps the latest View and sends every View to the page as "launcher:view".

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kernel/types.h"
#include "ports/host.h"

namespace qev::desktop {

class EventSink final : public kernel::ViewSink {
 public:
  // Delivers one named event with its JSON payload to the page.
  using Emitter = std::function<void(const std::string& name, const std::string& json)>;

  // A long list reaches the page a part at a time: each View carries its first rows and the
  // selected one with a few after it, besides "RowCount" (the whole list's size) and
  // "RowsVersion" (which changes whenever the rows do); the page asks for the rest with Rows
  // as it scrolls. Serialising and evaluating hundreds of rows in every View held up the frame
  // that answers a keystroke. Last keeps the whole View.
  static constexpr std::size_t pageRows = 40;
  static constexpr std::size_t pageRowsAfterSelected = 10;
  static constexpr std::size_t maxRowsAsked = 200;

  // With a clock, a View that only says a new search has started (the rows as before) waits
  // this long before it goes to the page: the search's first rows usually follow within a few
  // milliseconds and take its place, so the page spends no frame drawing it, and the rows do
  // not queue behind it. Without them it goes out after all.
  static constexpr std::chrono::milliseconds holdFor{40};

  // Without an emitter the sink only keeps the latest View.
  explicit EventSink(Emitter emit = nullptr, std::shared_ptr<ports::Clock> clock = nullptr);
  ~EventSink() override;
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Stores the View, then emits outside the lock so a slow page never holds up Last. Called
  // from one thread at a time (the launcher's loop).
  void Present(kernel::View v) override;
  kernel::View Last();
  // The latest View in the page's form, as Present emits it.
  std::string PageJSON();
  // Up to `count` rows (at most maxRowsAsked) of the latest View from index `from`, as a JSON
  // list; none while the rows are no longer those of `version`.
  std::optional<std::string> Rows(std::uint64_t version, std::size_t from, std::size_t count);
  // Drops a View still held and holds none from now on; the emitter is not called from the
  // sink's own thread after this returns.
  void Close();

 private:
  static std::string pageJSON(kernel::View& v, std::uint64_t version);
  void release(std::stop_token stop);

  const Emitter emit_;
  const std::shared_ptr<ports::Clock> clock_;
  std::mutex mu_;
  kernel::View last_;
  std::uint64_t rowsVersion_ = 0;

  // Emission order and the held View.
  std::mutex emitMu_;
  std::condition_variable_any heldReady_;
  std::optional<std::string> held_;
  std::uint64_t heldSeq_ = 0;
  ports::Time heldAt_{};
  bool closed_ = false;
  std::jthread releaser_;  // last: started once everything it uses exists
};

}  // namespace qev::desktop
