#pragma once

// A launcher wired to a manual clock, a fake panel, a recording sink and in-memory services.
// Tests register providers and commands, call StartLauncher, then drive it with messages and
// wait for the views they expect.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/launcher.h"
#include "ports/fake.h"
#include "tests/support/providers.h"
#include "tests/support/support.h"

namespace qev::testing {

class LauncherFixture : public ::testing::Test {
 protected:
  explicit LauncherFixture(bool nonActivating = false)
      : panel(std::make_shared<FakePanel>(nonActivating)) {
    host.Clock = clock;
    host.Clipboard = clipboard;
    host.Frontmost = frontmost;
    launcher = kernel::Launcher::New(host, panel, sink);
  }

  void StartLauncher() { ASSERT_TRUE(launcher->Start(kernel::Context())); }

  std::shared_ptr<FnProvider> AddRows(std::string id, int priority,
                                      std::vector<kernel::Result> rows) {
    auto p = std::make_shared<FnProvider>(
        std::move(id), priority,
        [rows](const kernel::Context&, const kernel::Query&) { return rows; });
    launcher->AddProvider(p);
    return p;
  }

  // Types text and waits for the final view of that search.
  kernel::View Type(const std::string& text) {
    std::size_t from = sink->Count();
    launcher->Input(text);
    return sink->WaitFor([&](const kernel::View& v) { return v.Query == text && !v.Searching; },
                         from);
  }

  // Types text and moves the clock on until its search is done, held-back providers included;
  // for tests where searches started before (a command's refresh, say) hold timers of their own.
  kernel::View TypeSettled(const std::string& text) {
    std::size_t from = sink->Count();
    launcher->Input(text);
    for (int i = 0; i < 2000; ++i) {
      clock->Advance(std::chrono::milliseconds(100));
      auto views = sink->Views();
      for (std::size_t k = from; k < views.size(); ++k) {
        if (views[k].Query == text && !views[k].Searching) return views[k];
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "no view for " << text;
    return kernel::View{};
  }

  // Sends a message that emits a recognisable view and returns every view recorded since
  // `from`, up to and excluding that marker: what the messages before it emitted.
  std::vector<kernel::View> ViewsBefore(std::size_t from) {
    // Unique, so a late view of an earlier marker's search cannot be mistaken for this one.
    const std::string marker = "\x01marker" + std::to_string(++markers_);
    launcher->Input(marker);
    sink->WaitFor([&](const kernel::View& v) { return v.Query == marker; }, from);
    auto all = sink->Views();
    std::vector<kernel::View> out;
    for (std::size_t i = from; i < all.size() && all[i].Query != marker; ++i) out.push_back(all[i]);
    return out;
  }

  // Waits until the loop has handled every message sent before.
  void Flush() { ViewsBefore(sink->Count()); }

  ports::Host host = ports::Fake();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ports::MemClipboard> clipboard = std::make_shared<ports::MemClipboard>();
  std::shared_ptr<ports::MemFrontmost> frontmost = std::make_shared<ports::MemFrontmost>();
  std::shared_ptr<FakePanel> panel;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<kernel::Launcher> launcher;

 private:
  int markers_ = 0;
};

}  // namespace qev::testing
