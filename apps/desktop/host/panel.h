#pragma once

// The view sink: keeps the latest View and sends every View to the page as "launcher:view".

#include <functional>
#include <mutex>
#include <string>

#include "kernel/types.h"

namespace qev::desktop {

class EventSink final : public kernel::ViewSink {
 public:
  // Delivers one named event with its JSON payload to the page.
  using Emitter = std::function<void(const std::string& name, const std::string& json)>;

  // Without an emitter the sink only keeps the latest View.
  explicit EventSink(Emitter emit = nullptr) : emit_(std::move(emit)) {}

  // Stores a copy, then emits outside the lock so a slow page never holds up Last.
  void Present(kernel::View v) override;
  kernel::View Last();

 private:
  const Emitter emit_;
  std::mutex mu_;
  kernel::View last_;
};

}  // namespace qev::desktop
