#include "apps/desktop/ui/view_sink.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
  EventSink sink([&](const std::string& name, const std::string& json, bool) {
    // Reading back from inside the emitter deadlocks if the lock were still held.
    events.push_back(name + " " + json + " last=" + self->Last().Query);
  });
  self = &sink;
  const kernel::View v = viewOf(7, "2+3");
  sink.Present(v);
  ASSERT_EQ(events.size(), 1u);
  // A short list goes whole: the wire form, with the list's size and version at its end.
  std::string wire = kernel::ViewJSON(v);
  wire.pop_back();
  EXPECT_EQ(events[0], "launcher:view " + wire + R"(,"RowCount":1,"RowsVersion":1} last=2+3)");
}

TEST(EventSink, OnlyTheViewThatStartsASearchIsProvisional) {
  std::vector<bool> provisional;
  EventSink sink([&](const std::string&, const std::string&, bool p) { provisional.push_back(p); });
  auto at = [](std::uint64_t gen, bool searching, bool spinner = false) {
    kernel::View v = viewOf(gen, "a");
    v.Searching = searching;
    v.Spinner = spinner;
    return v;
  };
  sink.Present(at(1, false));       // a reset
  sink.Present(at(2, true));        // a search starts: its rows are on their way
  sink.Present(at(2, true));        // its first rows
  sink.Present(at(2, true, true));  // still going: the spinner shows
  sink.Present(at(2, false));       // done
  sink.Present(at(3, true));        // the next keystroke's search
  EXPECT_EQ(provisional, (std::vector<bool>{false, true, false, false, false, true}));
}

TEST(EventSink, AViewThePageAlreadyHasIsNotSentAgain) {
  std::vector<std::pair<std::string, bool>> sent;
  EventSink sink([&](const std::string&, const std::string& json, bool provisional) {
    sent.emplace_back(json, provisional);
  });
  kernel::View v = viewOf(2, "a");
  v.Searching = true;
  sink.Present(viewOf(1, "a"));  // a reset
  sink.Present(v);               // a search starts, provisional
  sink.Present(v);               // its rows, the same as before: they replace the held View
  sink.Present(v);               // a later provider adds nothing
  sink.Present(v);
  v.Searching = false;
  sink.Present(v);  // done
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(std::vector<bool>({sent[1].second, sent[2].second, sent[3].second}),
            std::vector<bool>({true, false, false}));
  EXPECT_EQ(sent[1].first, sent[2].first);
  EXPECT_EQ(nlohmann::json::parse(sent[3].first)["Searching"], false);
  // Last still follows every View.
  EXPECT_FALSE(sink.Last().Searching);
}

kernel::View longList(int n, const std::string& selected, const std::string& prefix = "r") {
  kernel::View v;
  v.Query = "w";
  for (int i = 0; i < n; ++i) {
    v.Rows.push_back(kernel::Row{.ID = prefix + std::to_string(i), .Title = "Row"});
  }
  v.SelectedID = selected;
  return v;
}

std::vector<std::string> ids(const nlohmann::json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["ID"].get<std::string>());
  return out;
}

std::vector<std::string> ids(int from, int to, const std::string& prefix = "r") {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

TEST(EventSink, ALongListReachesThePageAPartAtATimeWhileLastKeepsItWhole) {
  std::vector<nlohmann::json> sent;
  EventSink sink([&](const std::string&, const std::string& json, bool) {
    sent.push_back(nlohmann::json::parse(json));
  });
  const int first = static_cast<int>(EventSink::pageRows);
  const int before = static_cast<int>(EventSink::pageRowsBeforeSelected);
  const int after = static_cast<int>(EventSink::pageRowsAfterSelected);
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    std::string selected;
    std::vector<std::string> carried;
    nlohmann::json gap;  // the rows left out, if any
  } cases[] = {
      {"r0", ids(0, first), nullptr},
      {"none", ids(0, first), nullptr},
      {"r" + std::to_string(first + before), ids(0, first + before + 1 + after), nullptr},
      {"r" + std::to_string(first + before + 1),
       join(ids(0, first), ids(first + 1, first + before + 2 + after)),
       {first, first + 1}},
      {"r300", join(ids(0, first), ids(300 - before, 301 + after)), {first, 300 - before}},
      {"r495", join(ids(0, first), ids(495 - before, 500)), {first, 495 - before}},
  };
  for (const auto& c : cases) {
    sink.Present(longList(500, c.selected));
    EXPECT_EQ(ids(sent.back()["Rows"]), c.carried) << c.selected;
    EXPECT_EQ(sent.back().value("RowsGap", nlohmann::json()), c.gap) << c.selected;
    EXPECT_EQ(sent.back()["RowCount"], 500) << c.selected;
    EXPECT_EQ(sent.back()["SelectedID"], c.selected);
    EXPECT_EQ(sent.back()["Query"], "w");
    // The View kept is whole and in order.
    std::vector<std::string> kept;
    for (const auto& r : sink.Last().Rows) kept.push_back(r.ID);
    EXPECT_EQ(kept, ids(0, 500));
  }
  // A short list is carried whole, its selection at the end or not.
  sink.Present(longList(first + 5, "r" + std::to_string(first + 4)));
  EXPECT_EQ(ids(sent.back()["Rows"]), ids(0, first + 5));
  EXPECT_FALSE(sent.back().contains("RowsGap"));
  // The page's form of the latest View again, for a page that has just loaded.
  sink.Present(longList(500, "r300"));
  EXPECT_EQ(nlohmann::json::parse(sink.PageJSON()), sent.back());
}

TEST(EventSink, RowsVersionFollowsTheRowsAndRowsAnswersOnlyForTheCurrentOne) {
  std::vector<nlohmann::json> sent;
  EventSink sink([&](const std::string&, const std::string& json, bool) {
    sent.push_back(nlohmann::json::parse(json));
  });
  auto version = [&] { return sent.back()["RowsVersion"].get<std::uint64_t>(); };
  sink.Present(longList(500, "r0"));
  const auto v1 = version();
  // The selection moving or the search flags flipping keep the list.
  auto moved = longList(500, "r1");
  moved.Searching = true;
  sink.Present(moved);
  EXPECT_EQ(version(), v1);

  auto rows = sink.Rows(v1, 40, 60);
  ASSERT_TRUE(rows);
  EXPECT_EQ(ids(nlohmann::json::parse(*rows)), ids(40, 100));
  // Past the end: what there is; asking too much at once: a bounded part.
  EXPECT_EQ(ids(nlohmann::json::parse(*sink.Rows(v1, 490, 60))), ids(490, 500));
  EXPECT_EQ(nlohmann::json::parse(*sink.Rows(v1, 600, 60)), nlohmann::json::array());
  EXPECT_EQ(nlohmann::json::parse(*sink.Rows(v1, 0, 100000)).size(), EventSink::maxRowsAsked);

  // Other rows: a new version, and the old one gets nothing.
  sink.Present(longList(500, "n0", "n"));
  EXPECT_NE(version(), v1);
  EXPECT_FALSE(sink.Rows(v1, 40, 60));
  EXPECT_EQ(ids(nlohmann::json::parse(*sink.Rows(version(), 40, 2))), ids(40, 42, "n"));
}

}  // namespace
}  // namespace qev::desktop
