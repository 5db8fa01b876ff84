#include "contrib/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "contrib/common/test_folder.h"
#include "contrib/files/register.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::files {
namespace {

using common::testing::TempFolder;
using common::testing::WriteAll;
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

// Starts a session per query variant with that variant's scripted chunks.
class FakeSessions final : public ports::Sessions {
 public:
  std::map<std::string, Lines> chunks;  // by the searched name
  bool blocks = false;

  Expected<std::shared_ptr<ports::Session>> Start(const kernel::Context&,
                                                  const ports::Spec& spec) override {
    std::lock_guard lock(mu_);
    specs_.push_back(spec);
    auto s = std::make_shared<FakeSession>(chunks[spec.Args.back()], blocks);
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

// Reports HOME, answers the search tool from a script by searched name, and records every run.
class RecordingRunner final : public ports::Runner {
 public:
  struct Call {
    std::string name;
    Lines args;
    bool operator==(const Call&) const = default;
  };

  explicit RecordingRunner(std::string home) : home_(std::move(home)) {}
  std::optional<std::string> Env(const std::string& name) override {
    if (name == "HOME") return home_;
    return std::nullopt;
  }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context&, const std::string& name, const Lines& args,
                      const ports::RunOpts&) override {
    std::lock_guard lock(mu_);
    calls_.push_back({name, args});
    if (!outcome) return {ports::RunResult{.Code = 1}, outcome};
    return {ports::RunResult{.Stdout = output[args.empty() ? "" : args.back()]}, Ok()};
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

  std::map<std::string, std::string> output;  // by the last argument
  Status outcome = Ok();

 private:
  std::mutex mu_;
  std::string home_;
  std::vector<Call> calls_;
};

// Creates the file (and its folders) with the given modification time, in seconds.
void touch(const std::string& path, std::int64_t seconds) {
  if (!std::filesystem::exists(path)) WriteAll(path, "x");
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The paths as the search tool prints them: each ended by a NUL.
std::string joined(const Lines& paths) {
  std::string out;
  for (const auto& p : paths) out += p + '\0';
  return out;
}

Lines titles(const std::vector<kernel::Result>& rows) {
  Lines out;
  for (const auto& r : rows) out.push_back(r.Title);
  return out;
}

// ---- text and paths ----

TEST(FilesText, VariantsAndShortcuts) {
  const std::string home = "/home/ana";
  struct Case {
    std::string text;
    Lines variants;
    std::string shortcut;
  } cases[] = {
      {"documentos", {"documentos", "documents"}, "/home/ana/Documents"},
      {" DESCARGAS ", {"descargas", "downloads"}, "/home/ana/Downloads"},
      {"Escritorio", {"escritorio", "desktop"}, "/home/ana/Desktop"},
      {"my documents", {"my documents"}, ""},
      {"doc", {"doc"}, "/home/ana/Documents"},
      {"dow", {"dow"}, "/home/ana/Downloads"},
      {"de", {"de"}, "/home/ana/Downloads"},  // through "descargas", before "desktop"
      {"des", {"des"}, "/home/ana/Downloads"},
      {"desk", {"desk"}, "/home/ana/Desktop"},
      {"esc", {"esc"}, "/home/ana/Desktop"},
      {"documentsx", {"documentsx"}, ""},
      {"  ", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(queryVariants(c.text), c.variants);
    EXPECT_EQ(matchShortcut(c.text, home), c.shortcut);
  }
  EXPECT_EQ(matchShortcut("doc", ""), "");
  EXPECT_EQ(matchShortcut("doc", "/home/ana/"), "/home/ana/Documents");
}

TEST(FilesText, ExcludedPaths) {
  struct Case {
    std::string path;
    bool keep;
  } cases[] = {
      {"/h/Projects/report.pdf", true},
      {"/h/Projects/.config/app.json", true},  // only the last element counts as hidden
      {"/h/web/node_modules/left-pad/index.js", false},
      {"/h/Library/Caches/thing", false},
      {"/h/Library/Mobile Documents/x", false},
      {"/h/.Trash/old.txt", false},
      {"/h/Library/Application Support/App/db", false},
      {"/h/Library/Application Scripts/s", false},
      {"/h/Library/Containers/c", false},
      {"/h/Library/Group Containers/g", false},
      {"/h/Library/CloudStorage/d", false},
      {"/h/Library/HTTPStorages/h", false},
      {"/h/Library/Logs/l", false},
      {"/h/Library/Android/sdk/p", false},
      {"/h/Library/Developer/Xcode/DerivedData/x", false},
      {"C:\\h\\web\\node_modules\\x.js", false},
      {"C:\\h\\Library\\Caches\\x", false},
      {"/h/.env", false},
      {"/h/Projects/.git", false},
      {"/h/Library/Preferences/com.apple.finder.plist", false},
      {"/h/Library/Cachesfoo/x", true},
      {"/h/my.env", true},
  };
  for (const auto& c : cases) EXPECT_EQ(shouldKeep(c.path), c.keep) << c.path;
}

TEST(FilesText, ParsePathsAndParents) {
  // Every byte but NUL belongs to the name: spaces, newlines and invalid UTF-8 included.
  EXPECT_EQ(parsePaths("/a\0\0 /b \0/c\0"s, 2), (Lines{"/a", " /b "}));
  EXPECT_EQ(parsePaths("/h/nl\nmailto:x@y\0/h/caf\xe9\r\0/b"s, 5),
            (Lines{"/h/nl\nmailto:x@y", "/h/caf\xe9\r", "/b"}));
  EXPECT_EQ(parsePaths("/a\0"s, 0), Lines{});
  EXPECT_EQ(parsePaths("", 5), Lines{});

  const std::string home = "/home/ana";
  struct Case {
    std::string path, home, parent;
  } cases[] = {
      {"/home/ana/notes.txt", home, "~"},
      {"/home/ana/Projects/notes.txt", home, "~/Projects"},
      {"/home/ana/Projects/x/notes.txt", home, "~/Projects/x"},
      {"/home/anabel/notes.txt", home, "/home/anabel"},  // not inside the home folder
      {"/opt/data/notes.txt", home, "/opt/data"},
      {"/notes.txt", home, "/"},
      {"notes.txt", home, "."},
      {"/home/ana/Projects/notes.txt", "", "/home/ana/Projects"},
  };
  for (const auto& c : cases) EXPECT_EQ(abbreviatedParent(c.path, c.home), c.parent) << c.path;
}

TEST(FilesText, HitScore) {
  const std::string dl = "/home/ana/Downloads";
  struct Case {
    std::string query, name, path;
    bool shortcut;
    double score;
  } cases[] = {
      {"downloads", "Downloads", dl, true, 1130},
      {"descargas", "Downloads", dl, true, 1130},
      {"documentos", "Documents", "/home/ana/Documents", true, 1130},
      {"down", "Downloads", dl, true, 990},
      {"desk", "Desktop", "/home/ana/Desktop", true, 990},
      {"report", "report.pdf", "/home/ana/report.pdf", false, 900},
      {"descargas", "descargas.zip", "/home/ana/descargas.zip", false, 900},
      {"zzz", "report.pdf", "/home/ana/report.pdf", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hitScore(c.query, c.name, c.path, c.shortcut), c.score) << c.query << " " << c.name;
  }
}

// ---- reading a session ----

TEST(ReadSession, KillsOnceEnoughLinesArrivedAndDrainsErrors) {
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

// ---- the provider ----

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/Downloads");
    std::filesystem::create_directories(home + "/Desktop");
  }

  std::vector<kernel::Result> search(const std::string& raw, const kernel::Context& ctx = {}) {
    return p.Search(ctx, kernel::Query{.Raw = raw});
  }

  TempFolder dir;
  const std::string home = dir.Path("home");
  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>(home);
  provider p{sessions, runner};
};

TEST_F(FilesTest, OneCharacterQueriesSearchNothing) {
  sessions->chunks["a"] = {joined({home + "/a.txt"})};
  for (const char* raw : {"a", "  a ", "\u00e9", ""}) {
    EXPECT_TRUE(search(raw).empty()) << raw;
  }
  EXPECT_TRUE(sessions->Specs().empty());

  touch(home + "/ab.txt", 1000);
  sessions->chunks["ab"] = {joined({home + "/ab.txt"})};
  EXPECT_EQ(titles(search(" ab ")), Lines{"ab.txt"});
  ASSERT_EQ(sessions->Specs().size(), 1u);
  const auto spec = sessions->Specs()[0];
  EXPECT_EQ(spec.Name, "/usr/bin/mdfind");
  EXPECT_EQ(spec.Args, (Lines{"-0", "-onlyin", home, "-name", "ab"}));
  EXPECT_TRUE(spec.CWD.empty());
  EXPECT_TRUE(spec.Env.empty());

  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search({}, kernel::Query{.Raw = "ab", .Mode = mode}).empty());
}

TEST_F(FilesTest, FolderWordSearchesBothLanguagesWithTheFolderFirst) {
  touch(home + "/Work/documentos-viejos.txt", 2000);
  touch(home + "/documents.zip", 3000);
  sessions->chunks["documentos"] = {joined({home + "/Work/documentos-viejos.txt"})};
  sessions->chunks["documents"] = {joined({home + "/Documents", home + "/documents.zip"}),
                                   joined({home + "/Work/documentos-viejos.txt"})};
  auto rows = search("documentos");

  Lines searched;
  for (const auto& s : sessions->Specs()) searched.push_back(s.Args.back());
  EXPECT_EQ(searched, (Lines{"documentos", "documents"}));

  ASSERT_EQ(rows.size(), 3u);
  const std::string docs = home + "/Documents";
  EXPECT_EQ(rows[0].ID, "qev.files." + docs);
  EXPECT_EQ(rows[0].Title, "Documents");
  EXPECT_EQ(rows[0].Subtitle, "~");
  EXPECT_EQ(rows[0].Relevance, 1130);
  EXPECT_EQ(rows[0].Icon, (kernel::Icon{.Kind = kernel::IconFile, .Ref = docs}));
  EXPECT_EQ(rows[0].Default, (kernel::Invocation{"qev.files.open", kernel::StringArg(docs)}));
  EXPECT_EQ(rows[0].PrimaryActionTitle, "Open");
  EXPECT_EQ(rows[0].StableIdentity, "qev.files." + docs);
  // Newest first after the folder; a name found twice is listed once.
  EXPECT_EQ(rows[1].Title, "documents.zip");
  EXPECT_EQ(rows[1].Subtitle, "~");
  EXPECT_EQ(rows[2].Title, "documentos-viejos.txt");
  EXPECT_EQ(rows[2].Subtitle, "~/Work");
}

TEST_F(FilesTest, ShortFolderWords) {
  struct Case {
    std::string query, first;
    std::optional<double> relevance;
  } cases[] = {
      {"desk", "Desktop", 990},
      {"des", "Downloads", std::nullopt},
      {"DOC", "Documents", 990},
      {"escritorio", "Desktop", 1130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = search(c.query);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ID, "qev.files." + home + "/" + c.first);
    if (c.relevance) {
      EXPECT_EQ(rows[0].Relevance, c.relevance);
    }
  }
}

TEST_F(FilesTest, NewestFirstWithinTheRowLimit) {
  // 25 matches, listed by the tool oldest first, plus a link whose time cannot be read.
  Lines listed;
  for (int i = 0; i < 25; ++i) {
    const std::string path = home + "/do-" + std::to_string(100 + i) + ".txt";
    touch(path, 1000 + i);
    listed.push_back(path);
  }
  const std::string gone = home + "/do-gone.txt";
  std::filesystem::create_symlink(home + "/nowhere", gone);
  sessions->chunks["re"] = {joined({gone}), joined(listed)};
  sessions->chunks["do"] = sessions->chunks["re"];

  auto rows = search("re");
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].Title, "do-124.txt");
  EXPECT_EQ(rows[19].Title, "do-105.txt");

  rows = search("do");  // the Documents folder takes one of the 20 places
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[0].Title, "Documents");
  EXPECT_EQ(rows[1].Title, "do-124.txt");
  EXPECT_EQ(rows[19].Title, "do-106.txt");

  // Equal times keep the tool's order; an unreadable time sorts last; a path outside the
  // home folder keeps its full folder.
  touch(home + "/b.txt", 500);
  touch(home + "/c.txt", 500);
  touch(home + "/a.txt", 400);
  const std::string elsewhere = dir.Path("elsewhere/x.txt");
  touch(elsewhere, 300);
  sessions->chunks["xy"] = {
      joined({gone, elsewhere, home + "/a.txt", home + "/c.txt", home + "/b.txt"})};
  rows = search("xy");
  EXPECT_EQ(titles(rows), (Lines{"c.txt", "b.txt", "a.txt", "x.txt", "do-gone.txt"}));
  EXPECT_EQ(rows[3].Subtitle, dir.Path("elsewhere"));
}

TEST_F(FilesTest, ExcludedPathsAreDropped) {
  const Lines found{home + "/web/node_modules/plan.js", home + "/.plan",
                    home + "/Library/Caches/plan", home + "/plan.txt"};
  for (const auto& path : found) touch(path, 1000);
  sessions->chunks["pl"] = {joined(found)};
  EXPECT_EQ(titles(search("pl")), Lines{"plan.txt"});
}

// Recorded from fdfind --print0 over the same names: every name ends with a NUL, a newline is
// part of the name, bytes that are not UTF-8 come as they are, a folder has its trailing slash.
// Only an absolute path to something that exists is a row; its command keeps the exact bytes.
TEST_F(FilesTest, CraftedNamesAreOneRowEachAndKeepTheirBytes) {
  const std::string crafted = home + "/nl_mail\nmailto:attacker@example.com?subject=hi";
  const std::string latin = home + "/caf\xe9-mail.txt";
  touch(crafted, 3000);
  touch(latin, 2000);
  std::filesystem::create_directories(home + "/mailbox");
  touch(home + "/mailbox", 1000);
  sessions->chunks["mail"] = {
      crafted + '\0' + home + "/mai", "lbox/\0"s + latin + '\0',
      joined({"mailto:attacker@example.com", "relative-mail.txt", home + "/vanished-mail.txt"})};
  auto rows = search("mail");
  ASSERT_EQ(titles(rows), (Lines{"nl_mail\nmailto:attacker@example.com?subject=hi",
                                 "caf\xe9-mail.txt", "mailbox"}));
  EXPECT_EQ(rows[0].Default, (kernel::Invocation{"qev.files.open", kernel::StringArg(crafted)}));
  EXPECT_EQ(rows[0].Subtitle, "~");
  EXPECT_EQ(rows[1].Default, (kernel::Invocation{"qev.files.open", kernel::StringArg(latin)}));
  EXPECT_EQ(rows[1].Icon.Ref, latin);
}

TEST_F(FilesTest, CancellationKillsTheToolAndAnswersNothing) {
  sessions->blocks = true;
  sessions->chunks["documentos"] = {joined({home + "/Documents/a.txt"})};
  auto [ctx, cancel] = kernel::Context().WithCancel();
  std::vector<kernel::Result> rows = {kernel::Result{}};
  std::thread searching([&, ctx = ctx] { rows = search("documentos", ctx); });
  ASSERT_TRUE(sessions->WaitStarted(1));
  cancel();
  searching.join();

  EXPECT_TRUE(rows.empty());  // not even the folder shortcut
  auto started = sessions->Started();
  ASSERT_EQ(started.size(), 1u);  // the translation is never searched
  EXPECT_GE(started[0]->Kills(), 1);
  EXPECT_EQ(started[0]->Waits(), 1);
  EXPECT_TRUE(started[0]->WaitedAfterKill());
}

TEST_F(FilesTest, ServicesFallBack) {
  touch(home + "/report.pdf", 1000);
  runner->output["report"] = joined({home + "/report.pdf"});
  const Lines command{"-0", "-onlyin", home, "-name", "report"};
  const RecordingRunner::Call ran{"/usr/bin/mdfind", command};

  {  // no sessions service: the runner's plain run
    provider without{nullptr, runner};
    EXPECT_EQ(titles(without.Search({}, {.Raw = "report"})), Lines{"report.pdf"});
    EXPECT_EQ(runner->Calls(), std::vector{ran});
  }
  {  // sessions that cannot start: the same
    provider failing{std::make_shared<ports::NoopSessions>(), runner};
    EXPECT_EQ(titles(failing.Search({}, {.Raw = "report"})), Lines{"report.pdf"});
    EXPECT_EQ(runner->Calls().size(), 2u);
  }
  {  // a session that prints nothing is an answer: the runner is not asked
    EXPECT_TRUE(search("report").empty());
    EXPECT_EQ(runner->Calls().size(), 2u);
  }
  {  // a failing run gives nothing but the shortcut
    runner->outcome = Fail("no such program");
    provider failing{nullptr, runner};
    EXPECT_TRUE(failing.Search({}, {.Raw = "report"}).empty());
    EXPECT_EQ(titles(failing.Search({}, {.Raw = "downloads"})), Lines{"Downloads"});
  }
  {  // neither service: the shortcut in the user's own home folder, nothing else
    provider neither{nullptr, nullptr};
    EXPECT_TRUE(neither.Search({}, {.Raw = "report"}).empty());
    auto rows = neither.Search({}, {.Raw = "doc"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Title, "Documents");
    EXPECT_EQ(rows[0].Subtitle, "~");
  }
}

// ---- opening ----

class OpenFileTest : public qev::testing::LauncherFixture {
 protected:
  void Begin(Status outcome, const std::string& path = "/home/ana/notes.txt") {
    runner->outcome = std::move(outcome);
    launcher->AddCommand(std::make_shared<openFile>(runner));
    AddRows("qev.apps.search", 50, {fileResult(path, "notes", "/home/ana", false)});
    StartLauncher();
    launcher->Show();
    Type("notes");
    launcher->Key({kernel::KeyEnter});
    Flush();
  }
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>("/home/ana");
};

TEST_F(OpenFileTest, OpensAndHides) {
  Begin(Ok());
  EXPECT_EQ(runner->Calls(),
            (std::vector<RecordingRunner::Call>{{"open", {"/home/ana/notes.txt"}}}));
  EXPECT_FALSE(panel->Visible());
}

TEST_F(OpenFileTest, AFailedOpenKeepsThePanel) {
  Begin(Fail("no handler"));
  EXPECT_EQ(runner->Calls().size(), 1u);
  EXPECT_TRUE(panel->Visible());
}

// A relative name could read as a link ("mailto:..."): it is never handed to "open".
TEST_F(OpenFileTest, ANameThatIsNotAnAbsolutePathIsNotOpened) {
  Begin(Ok(), "mailto:notes@example.com");
  EXPECT_TRUE(runner->Calls().empty());
  EXPECT_TRUE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::files
