#include "apps/desktop/linux/desktop/file_search.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/process/sessions.h"
#include "tests/support/desktop/test_util.h"
#include "tests/support/support.h"

namespace qev::desktop {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

ports::Bytes bytes(std::string_view s) {
  return ports::Bytes(s.begin(), s.end());
}

// Hands out scripted output chunks; a blocking session keeps its queues open until killed,
// like a search tool that is still running.
class FakeSession final : public ports::Session {
 public:
  FakeSession(const Lines& out, bool blocks, const Lines& err = {})
      : out_(std::make_shared<kernel::Chan<ports::Bytes>>(out.size() + 1)),
        err_(std::make_shared<kernel::Chan<ports::Bytes>>(err.size() + 1)) {
    for (const auto& chunk : out) out_->TrySend(bytes(chunk));
    for (const auto& chunk : err) err_->TrySend(bytes(chunk));
    if (!blocks) {
      out_->Close();
      err_->Close();
    }
  }
  Status Kill() override {
    std::lock_guard lock(mu_);
    ++kills_;
    out_->Close();
    err_->Close();
    return Ok();
  }
  std::shared_ptr<kernel::Chan<ports::Bytes>> Stderr() override { return err_; }
  std::shared_ptr<kernel::Chan<ports::Bytes>> Stdout() override {
    return withoutStdout ? nullptr : out_;
  }
  Expected<int> Wait() override {
    std::lock_guard lock(mu_);
    ++waits_;
    waitedAfterKill_ = kills_ > 0;
    return 0;
  }
  Expected<std::size_t> Write(const ports::Bytes& data) override { return data.size(); }

  int Kills() {
    std::lock_guard lock(mu_);
    return kills_;
  }
  int Waits() {
    std::lock_guard lock(mu_);
    return waits_;
  }
  bool WaitedAfterKill() {
    std::lock_guard lock(mu_);
    return waitedAfterKill_;
  }
  std::size_t ErrLeft() { return err_->Size(); }

  bool withoutStdout = false;

 private:
  std::shared_ptr<kernel::Chan<ports::Bytes>> out_, err_;
  std::mutex mu_;
  int kills_ = 0, waits_ = 0;
  bool waitedAfterKill_ = false;
};

// Starts sessions that print the scripted chunks, or none at all when it cannot start.
class FakeSessions final : public ports::Sessions {
 public:
  Lines chunks;
  bool blocks = false;
  bool starts = true;

  Expected<std::shared_ptr<ports::Session>> Start(const kernel::Context&,
                                                  const ports::Spec& spec) override {
    std::lock_guard lock(mu_);
    specs_.push_back(spec);
    if (!starts) return Fail("exec: \"fdfind\": executable file not found in $PATH");
    auto s = std::make_shared<FakeSession>(chunks, blocks);
    started_.push_back(s);
    cv_.notify_all();
    return s;
  }
  std::vector<ports::Spec> Specs() {
    std::lock_guard lock(mu_);
    return specs_;
  }
  std::vector<std::shared_ptr<FakeSession>> Started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  bool WaitStarted(std::size_t n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, qev::testing::safetyLimit, [&] { return started_.size() >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ports::Spec> specs_;
  std::vector<std::shared_ptr<FakeSession>> started_;
};

// Records every run and prints the scripted output, or fails.
class RecordingRunner final : public ports::Runner {
 public:
  std::optional<std::string> Env(const std::string&) override { return std::nullopt; }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context&, const std::string& name, const Lines& args,
                      const ports::RunOpts&) override {
    Lines line{name};
    line.insert(line.end(), args.begin(), args.end());
    calls.push_back(line);
    if (!outcome) return {ports::RunResult{.Code = 1}, outcome};
    return {ports::RunResult{.Stdout = output}, Ok()};
  }
  std::vector<Lines> calls;
  std::string output;
  Status outcome = Ok();
};

const std::string home = "/home/u";

TEST(FileSearch, TheTextIsOneFixedCaseFreeNameWhateverItLooksLike) {
  const Lines prefix{"fdfind",  "--ignore-case", "--fixed-strings", "--absolute-path",
                     "--color", "never",         "--print0",        "--"};
  for (const std::string text : {"report", "--exec=rm", "-MEMO", "a b*"}) {
    Lines want = prefix;
    want.push_back(text);
    want.push_back(home);
    EXPECT_EQ(findArgv(text, home), want) << text;
  }

  FakeSessions sessions;
  ASSERT_TRUE(FindFiles({}, &sessions, nullptr, "--exec=rm", home, 5));
  ASSERT_EQ(sessions.Specs().size(), 1u);
  const auto spec = sessions.Specs()[0];
  EXPECT_EQ(spec.Name, "fdfind");
  const Lines argv = findArgv("--exec=rm", home);
  EXPECT_EQ(spec.Args, Lines(argv.begin() + 1, argv.end()));
  EXPECT_TRUE(spec.CWD.empty());
  EXPECT_TRUE(spec.Env.empty());
}

TEST(FileSearch, ParsePaths) {
  // Every byte but NUL belongs to the name: spaces, newlines and invalid UTF-8 included.
  EXPECT_EQ(parsePaths("/a\0\0 /b \0/c\0"s, 2), (Lines{"/a", " /b "}));
  EXPECT_EQ(parsePaths("/h/nl\nmailto:x@y\0/h/caf\xe9\r\0/b"s, 5),
            (Lines{"/h/nl\nmailto:x@y", "/h/caf\xe9\r", "/b"}));
  EXPECT_EQ(parsePaths("/a\0"s, 0), Lines{});
  EXPECT_EQ(parsePaths("", 5), Lines{});
}

TEST(FileSearch, ReadSessionKillsOnceEnoughLinesArrivedAndDrainsErrors) {
  FakeSession s({"/h/a\0/h/"s, "b\0/h/c\0"s, "/h/d\0"s}, /*blocks=*/true, {"warn 1\n", "warn 2\n"});
  EXPECT_EQ(readSession(kernel::Context(), s, 3), (Lines{"/h/a", "/h/b", "/h/c"}));
  EXPECT_GE(s.Kills(), 1);
  EXPECT_EQ(s.Waits(), 1);
  EXPECT_TRUE(s.WaitedAfterKill());
  EXPECT_EQ(s.ErrLeft(), 0u);

  FakeSession all({"/h/a\0"s, "/h/b"}, /*blocks=*/false);
  EXPECT_EQ(readSession(kernel::Context(), all, 10), (Lines{"/h/a", "/h/b"}));
  EXPECT_TRUE(all.WaitedAfterKill());

  FakeSession none({"/h/a\0"s}, /*blocks=*/true);
  none.withoutStdout = true;
  EXPECT_EQ(readSession(kernel::Context(), none, 10), Lines{});
  EXPECT_TRUE(none.WaitedAfterKill());
}

// A name split across chunks is one name; a newline or a byte that is not UTF-8 is part of it.
TEST(FileSearch, NamesKeepTheirBytesAcrossChunks) {
  FakeSessions sessions;
  sessions.chunks = {"/h/nl_mail\nmailto:a@b\0/h/mai"s, "lbox/\0/h/caf\xe9-mail.txt\0"s};
  auto found = FindFiles({}, &sessions, nullptr, "mail", "/h", 200);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (Lines{"/h/nl_mail\nmailto:a@b", "/h/mailbox/", "/h/caf\xe9-mail.txt"}));
}

TEST(FileSearch, CancellationKillsTheToolAndAnswersNothing) {
  FakeSessions sessions;
  sessions.blocks = true;
  sessions.chunks = {"/h/Documents/a.txt\0"s};
  auto [ctx, cancel] = kernel::Context().WithCancel();
  Expected<Lines> found = Lines{"not yet"};
  std::thread searching(
      [&, ctx = ctx] { found = FindFiles(ctx, &sessions, nullptr, "doc", "/h", 200); });
  ASSERT_TRUE(sessions.WaitStarted(1));
  cancel();
  searching.join();

  auto started = sessions.Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_GE(started[0]->Kills(), 1);
  EXPECT_EQ(started[0]->Waits(), 1);
  EXPECT_TRUE(started[0]->WaitedAfterKill());

  // An ended context starts nothing.
  EXPECT_EQ(FindFiles(ctx, &sessions, nullptr, "doc", "/h", 200), Lines{});
  EXPECT_EQ(sessions.Specs().size(), 1u);
}

TEST(FileSearch, ServicesFallBack) {
  const Lines command = findArgv("report", home);
  RecordingRunner runner;
  runner.output = home + "/report.pdf\0"s + home + "/report.txt\0"s;

  {  // no sessions service: the runner's plain run, cut to the limit
    auto found = FindFiles({}, nullptr, &runner, "report", home, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Lines{home + "/report.pdf"});
    EXPECT_EQ(runner.calls, std::vector<Lines>{command});
  }
  {  // sessions that cannot start: the same
    FakeSessions failing;
    failing.starts = false;
    EXPECT_EQ(FindFiles({}, &failing, &runner, "report", home, 5)->size(), 2u);
    EXPECT_EQ(runner.calls.size(), 2u);
  }
  {  // a session that prints nothing is an answer: the runner is not asked
    FakeSessions silent;
    auto found = FindFiles({}, &silent, &runner, "report", home, 5);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
    EXPECT_EQ(runner.calls.size(), 2u);
  }
  {  // a failing run is the search's error
    runner.outcome = Fail("exec: \"fdfind\": executable file not found in $PATH");
    auto found = FindFiles({}, nullptr, &runner, "report", home, 5);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), runner.outcome.error());
  }
  // neither service: an error
  EXPECT_FALSE(FindFiles({}, nullptr, nullptr, "report", home, 5));
}

// The real tool over a folder: names containing the text in any case, as absolute paths byte
// for byte (a folder with its trailing slash); a text that looks like an option is still only
// a name.
TEST(FileSearch, FindsWithFdfindOverTheFolder) {
  if (GText(g_find_program_in_path("fdfind")) == nullptr) GTEST_SKIP() << "fdfind is not installed";
  testing::TempDir dir;
  const std::string h = dir.path();
  std::filesystem::create_directories(h + "/Docs/Reports");
  testing::writeFile(h + "/Docs/Quarterly-Report.pdf", "");
  testing::writeFile(h + "/-memo", "");
  testing::writeFile(h + "/notes.txt", "");
  testing::writeFile(h + "/nl_mail\nmailto:a@example.com", "");
  testing::writeFile(h + "/caf\xe9-mail.txt", "");
  Sessions sessions;
  auto find = [&](const std::string& text) {
    auto found = FindFiles(kernel::Context(), &sessions, nullptr, text, h, 200);
    EXPECT_TRUE(found) << text;
    Lines names = found.value_or(Lines{});
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(find("REPORT"), (Lines{h + "/Docs/Quarterly-Report.pdf", h + "/Docs/Reports/"}));
  EXPECT_EQ(find("-MEMO"), Lines{h + "/-memo"});
  EXPECT_EQ(find("mail"), (Lines{h + "/caf\xe9-mail.txt", h + "/nl_mail\nmailto:a@example.com"}));
  // The limit stops the tool once enough names arrived.
  EXPECT_EQ(FindFiles(kernel::Context(), &sessions, nullptr, "mail", h, 1)->size(), 1u);
}

}  // namespace
}  // namespace qev::desktop
