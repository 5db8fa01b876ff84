#pragma once

// A clock whose every wait is already over: for launcher tests of providers that the launcher
// holds back at top level, where how long anything takes is not what is tested.

#include <functional>
#include <memory>

#include "kernel/chan.h"
#include "ports/host.h"

namespace qev::contrib::common::testing {

class InstantClock final : public ports::Clock {
 public:
  std::shared_ptr<kernel::Chan<ports::Time>> After(ports::Duration) override {
    auto ch = std::make_shared<kernel::Chan<ports::Time>>(1);
    ch->TrySend(Now());
    return ch;
  }
  kernel::CancelFunc AfterFunc(ports::Duration, std::function<void()> fn) override {
    fn();
    return [] {};
  }
  ports::Time Now() override { return ports::Time(); }
};

}  // namespace qev::contrib::common::testing
