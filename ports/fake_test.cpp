#include "ports/fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace qev::ports {
namespace {

using namespace std::chrono_literals;

Bytes B(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(MemFS, ReadDirListsEachChildOnce) {
  MemFS fs;
  ASSERT_TRUE(fs.Write("/a/file.txt", B("1")));
  ASSERT_TRUE(fs.Write("/a/sub/one", B("2")));
  ASSERT_TRUE(fs.Write("/a/sub/two", B("3")));
  ASSERT_TRUE(fs.Write("/ab/other", B("4")));  // shares a prefix but is not under /a
  for (const char* dir : {"/a", "/a/"}) {
    auto names = fs.ReadDir(dir);
    ASSERT_TRUE(names) << dir;
    EXPECT_EQ(sorted(*names), (std::vector<std::string>{"file.txt", "sub"})) << dir;
  }
  auto root = fs.ReadDir("");
  ASSERT_TRUE(root);
  EXPECT_EQ(sorted(*root), (std::vector<std::string>{"a", "ab"}));
  auto none = fs.ReadDir("/nothing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(MemFS, CopiesBytesBothWays) {
  MemFS fs;
  Bytes data = B("abc");
  ASSERT_TRUE(fs.Write("/f", data));
  data[0] = 'X';
  auto read = fs.Read("/f");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, B("abc"));
  (*read)[1] = 'Y';
  EXPECT_EQ(*fs.Read("/f"), B("abc"));
  auto st = fs.Stat("/f");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Size, 3);
  EXPECT_FALSE(st->IsDir);
}

TEST(MemFS, MissingPaths) {
  MemFS fs;
  EXPECT_EQ(fs.Read("/x").error().message, "missing");
  EXPECT_EQ(fs.Stat("/x").error().message, "missing");
  EXPECT_TRUE(fs.MkdirAll("/x/y"));
}

TEST(MemUserData, PathsAreCleanedUnderTheFakeFolder) {
  MemUserData u;
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  } cases[] = {
      {{}, "/tmp/qev-fake"},
      {{"snippets.json"}, "/tmp/qev-fake/snippets.json"},
      {{"a//b/", "./c"}, "/tmp/qev-fake/a/b/c"},
      {{"a", "..", "b"}, "/tmp/qev-fake/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(u.Path(c.parts), c.want);
}

TEST(NoopServices, AnswerWithTheirFixedErrors) {
  Host h = Fake();
  EXPECT_EQ(h.Process->OS(), "darwin");
  EXPECT_FALSE(h.Process->Env("HOME"));
  auto [res, err] = h.Process->Run(kernel::Context(), "ls", {}, {});
  EXPECT_EQ(res.Code, 0);
  EXPECT_EQ(err.error().message, "no process");
  EXPECT_EQ(h.Sessions->Start(kernel::Context(), {}).error().message, "no session");
  EXPECT_FALSE(h.Perms->State("calendar"));
  EXPECT_FALSE(h.Login->Enabled());
  EXPECT_TRUE(h.Login->Set(true));
  bool called = false;
  auto stop = h.Watcher->Watch({"/"}, [&](const std::vector<std::string>&) { called = true; });
  stop();
  EXPECT_FALSE(called);
}

TEST(MemClipboard, ReadsBackTheLastWrite) {
  MemClipboard c;
  auto empty = c.Read();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Paste{});
  Paste p{.Text = "t", .Paths = {"/a"}, .PNG = B("png")};
  ASSERT_TRUE(c.Write(p));
  EXPECT_EQ(*c.Read(), p);
  EXPECT_EQ(c.Writes(), 1);
}

TEST(RealClock, AfterDeliversOnceInDeadlineOrder) {
  RealClock clock;
  auto start = clock.Now();
  auto late = clock.After(30ms);
  auto soon = clock.After(5ms);
  auto now = clock.After(0ms);
  ASSERT_TRUE(now->TryRecv());
  auto t1 = soon->Recv();
  auto t2 = late->Recv();
  ASSERT_TRUE(t1 && t2);
  EXPECT_GE(*t1 - start, 5ms);
  EXPECT_GE(*t2 - start, 30ms);
  EXPECT_FALSE(late->TryRecv());  // once only
}

TEST(RealClock, DestroyedWithPendingTimers) {
  std::shared_ptr<kernel::Chan<Time>> pending;
  {
    RealClock clock;
    pending = clock.After(1h);
  }
  EXPECT_FALSE(pending->TryRecv());
}

TEST(RecordingDesktop, RecordsTypedCallsAndAnswersAsTold) {
  RecordingDesktop d;
  d.Found("rep", {"/h/report.pdf"});
  d.SetWiFi({.Powered = true, .SSID = "Home"});
  d.FailWith("OpenLink", "no handler");
  EXPECT_TRUE(d.Sleep());
  EXPECT_TRUE(d.OpenDefaultApp(AppKind::Tasks));
  EXPECT_TRUE(d.OpenSettings(SettingsPanel::PrivacyContacts));
  EXPECT_EQ(d.OpenLink("mailto:a@b"), Status(Fail("no handler")));
  EXPECT_EQ(d.FindFiles({}, "rep", "/h", 20), std::vector<std::string>{"/h/report.pdf"});
  EXPECT_EQ(d.FindFiles({}, "other", "/h", 20), std::vector<std::string>{});
  EXPECT_EQ(d.WiFi(), (WiFiState{.Powered = true, .SSID = "Home"}));
  EXPECT_EQ(d.Calls(), (std::vector<DesktopCall>{{"Sleep", {}},
                                                 {"OpenDefaultApp", {"Tasks"}},
                                                 {"OpenSettings", {"PrivacyContacts"}},
                                                 {"OpenLink", {"mailto:a@b"}},
                                                 {"FindFiles", {"rep", "/h", "20"}},
                                                 {"FindFiles", {"other", "/h", "20"}},
                                                 {"WiFi", {}}}));
  d.FailWith("FindFiles", "no search");
  d.FailWith("WiFi", "no radio");
  EXPECT_EQ(d.FindFiles({}, "rep", "/h", 20).error().message, "no search");
  EXPECT_EQ(d.WiFi().error().message, "no radio");
}

TEST(RecordingDesktop, ABlockedSearchEndsWithItsContext) {
  RecordingDesktop d;
  d.Found("rep", {"/h/report.pdf"});
  d.BlockFinds();
  auto [ctx, cancel] = kernel::Context().WithCancel();
  Expected<std::vector<std::string>> found;
  std::thread searching([&, ctx = ctx] { found = d.FindFiles(ctx, "rep", "/h", 20); });
  ASSERT_TRUE(d.WaitCalls(1));
  cancel();
  searching.join();
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace qev::ports
