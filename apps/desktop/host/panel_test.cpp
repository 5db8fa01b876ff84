#include "apps/desktop/host/panel.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/wire.h"

namespace qev::desktop {
namespace {

kernel::View viewOf(std::uint64_t gen, std::string query) {
  kernel::View v;
  v.Generation = gen;
  v.Query = std::move(query);
  v.Rows.push_back(kernel::Row{.ID = "r1", .Title = "Row"});
  v.SelectedID = "r1";
  return v;
}

TEST(EventSink, WithoutEmitterItOnlyKeepsTheLatestView) {
  EventSink sink;
  EXPECT_EQ(sink.Last().Generation, 0u);
  EXPECT_TRUE(sink.Last().Rows.empty());
  sink.Present(viewOf(1, "a"));
  sink.Present(viewOf(2, "ab"));
  EXPECT_EQ(sink.Last().Generation, 2u);
  EXPECT_EQ(sink.Last().Query, "ab");

  // Last hands out a copy.
  kernel::View copy = sink.Last();
  copy.Rows.clear();
  EXPECT_EQ(sink.Last().Rows.size(), 1u);
}

TEST(EventSink, EmitsTheWireFormAfterStoringAndOutsideTheLock) {
  std::vector<std::string> events;
  EventSink* self = nullptr;
  EventSink sink([&](const std::string& name, const std::string& json) {
    // Reading back from inside the emitter deadlocks if the lock were still held.
    events.push_back(name + " " + json + " last=" + self->Last().Query);
  });
  self = &sink;
  const kernel::View v = viewOf(7, "2+3");
  sink.Present(v);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "launcher:view " + kernel::ViewJSON(v) + " last=2+3");
}

}  // namespace
}  // namespace qev::desktop
