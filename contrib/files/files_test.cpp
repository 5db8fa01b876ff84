#include "contrib/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "contrib/common/test_folder.h"
#include "contrib/files/register.h"
#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::files {
namespace {

using common::testing::TempFolder;
using common::testing::WriteAll;
using Lines = std::vector<std::string>;

using Calls = std::vector<ports::DesktopCall>;

// Tells the home folder; runs nothing.
class HomeRunner final : public ports::Runner {
 public:
  explicit HomeRunner(std::string home) : home_(std::move(home)) {}
  std::optional<std::string> Env(const std::string& name) override {
    if (name == "HOME") return home_;
    return std::nullopt;
  }
  std::string OS() override { return "linux"; }
  ports::RunReply Run(const kernel::Context&, const std::string&, const Lines&,
                      const ports::RunOpts&) override {
    ADD_FAILURE() << "the files provider runs no program";
    return {ports::RunResult{}, Fail("no process")};
  }

 private:
  std::string home_;
};

// Creates the file (and its folders) with the given modification time, in seconds.
void touch(const std::string& path, std::int64_t seconds) {
  if (!std::filesystem::exists(path)) WriteAll(path, "x");
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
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

TEST(FilesText, Parents) {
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

  // The names asked for, in order.
  Lines searched() {
    Lines out;
    for (const auto& c : desktop->Calls()) out.push_back(c.Args.at(0));
    return out;
  }

  TempFolder dir;
  const std::string home = dir.Path("home");
  std::shared_ptr<ports::RecordingDesktop> desktop = std::make_shared<ports::RecordingDesktop>();
  std::shared_ptr<HomeRunner> runner = std::make_shared<HomeRunner>(home);
  provider p{desktop, runner};
};

TEST_F(FilesTest, OneCharacterQueriesSearchNothing) {
  desktop->Found("a", {home + "/a.txt"});
  for (const char* raw : {"a", "  a ", "\u00e9", ""}) {
    EXPECT_TRUE(search(raw).empty()) << raw;
  }
  EXPECT_TRUE(desktop->Calls().empty());

  touch(home + "/ab.txt", 1000);
  desktop->Found("ab", {home + "/ab.txt"});
  EXPECT_EQ(titles(search(" ab ")), Lines{"ab.txt"});
  EXPECT_EQ(desktop->Calls(), (Calls{{"FindFiles", {"ab", home, "200"}}}));

  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search({}, kernel::Query{.Raw = "ab", .Mode = mode}).empty());
}

TEST_F(FilesTest, FolderWordSearchesBothLanguagesWithTheFolderFirst) {
  touch(home + "/Work/documentos-viejos.txt", 2000);
  touch(home + "/documents.zip", 3000);
  desktop->Found("documentos", {home + "/Work/documentos-viejos.txt"});
  desktop->Found("documents", {home + "/Documents", home + "/documents.zip",
                               home + "/Work/documentos-viejos.txt"});
  auto rows = search("documentos");

  // The second variant is asked only for the names still wanted.
  EXPECT_EQ(desktop->Calls(), (Calls{{"FindFiles", {"documentos", home, "200"}},
                                     {"FindFiles", {"documents", home, "199"}}}));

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

TEST_F(FilesTest, OneRowPerFolderHoweverItIsSpelled) {
  touch(home + "/Desktop/desk-notes.txt", 1000);
  // As fdfind prints folders, and spellings a search may come back with.
  desktop->Found("desk", {home + "/Desktop/", home + "/./Desktop", home + "/Work/../Desktop//",
                          home + "/Desktop/desk-notes.txt"});
  const auto rows = search("desk");
  EXPECT_EQ(titles(rows), (Lines{"Desktop", "desk-notes.txt"}));
  EXPECT_EQ(rows[1].Subtitle, "~/Desktop");

  struct Case {
    std::string in, out;
  } cases[] = {
      {"/home/ana/Desktop/", "/home/ana/Desktop"},
      {"/home/ana//x/./y/../z", "/home/ana/x/z"},
      {"/", "/"},
      {"//", "/"},
      {"relative/", "relative/"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalPath(c.in), c.out) << c.in;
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
  Lines all{gone};
  all.insert(all.end(), listed.begin(), listed.end());
  desktop->Found("re", all);
  desktop->Found("do", all);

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
  desktop->Found("xy", {gone, elsewhere, home + "/a.txt", home + "/c.txt", home + "/b.txt"});
  rows = search("xy");
  EXPECT_EQ(titles(rows), (Lines{"c.txt", "b.txt", "a.txt", "x.txt", "do-gone.txt"}));
  EXPECT_EQ(rows[3].Subtitle, dir.Path("elsewhere"));
}

TEST_F(FilesTest, ExcludedPathsAreDropped) {
  const Lines found{home + "/web/node_modules/plan.js", home + "/.plan",
                    home + "/Library/Caches/plan", home + "/plan.txt"};
  for (const auto& path : found) touch(path, 1000);
  desktop->Found("pl", found);
  EXPECT_EQ(titles(search("pl")), Lines{"plan.txt"});
}

// Names as a search finds them: a newline is part of the name, bytes that are not UTF-8 come as
// they are, a folder may have its trailing slash. Only an absolute path to something that exists
// is a row; its command keeps the exact bytes.
TEST_F(FilesTest, CraftedNamesAreOneRowEachAndKeepTheirBytes) {
  const std::string crafted = home + "/nl_mail\nmailto:attacker@example.com?subject=hi";
  const std::string latin = home + "/caf\xe9-mail.txt";
  touch(crafted, 3000);
  touch(latin, 2000);
  std::filesystem::create_directories(home + "/mailbox");
  touch(home + "/mailbox", 1000);
  desktop->Found("mail", {crafted, home + "/mailbox/", latin, "mailto:attacker@example.com",
                          "relative-mail.txt", home + "/vanished-mail.txt"});
  auto rows = search("mail");
  ASSERT_EQ(titles(rows), (Lines{"nl_mail\nmailto:attacker@example.com?subject=hi",
                                 "caf\xe9-mail.txt", "mailbox"}));
  EXPECT_EQ(rows[0].Default, (kernel::Invocation{"qev.files.open", kernel::StringArg(crafted)}));
  EXPECT_EQ(rows[0].Subtitle, "~");
  EXPECT_EQ(rows[1].Default, (kernel::Invocation{"qev.files.open", kernel::StringArg(latin)}));
  EXPECT_EQ(rows[1].Icon.Ref, latin);
}

TEST_F(FilesTest, CancellationAnswersNothing) {
  desktop->BlockFinds();
  auto [ctx, cancel] = kernel::Context().WithCancel();
  std::vector<kernel::Result> rows = {kernel::Result{}};
  std::thread searching([&, ctx = ctx] { rows = search("documentos", ctx); });
  ASSERT_TRUE(desktop->WaitCalls(1));
  cancel();
  searching.join();

  EXPECT_TRUE(rows.empty());                   // not even the folder shortcut
  EXPECT_EQ(searched(), Lines{"documentos"});  // the translation is never searched
}

TEST_F(FilesTest, WithoutAWorkingSearchOnlyTheShortcut) {
  touch(home + "/report.pdf", 1000);
  desktop->Found("report", {home + "/report.pdf"});
  EXPECT_EQ(titles(search("report")), Lines{"report.pdf"});

  {  // a failing search gives nothing but the shortcut
    desktop->FailWith("FindFiles", "no search tool");
    EXPECT_TRUE(search("report").empty());
    EXPECT_EQ(titles(search("downloads")), Lines{"Downloads"});
  }
  {  // no desktop: the shortcut in the user's own home folder, nothing else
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
  void Begin(std::optional<std::string> failure, const std::string& path = "/home/ana/notes.txt") {
    if (failure) desktop->FailWith("OpenPath", *failure);
    launcher->AddCommand(openFile(desktop));
    AddRows("qev.apps.search", 50, {fileResult(path, "notes", "/home/ana", false)});
    StartLauncher();
    launcher->Show();
    Type("notes");
    launcher->Key({kernel::KeyEnter});
    Flush();
  }
  std::shared_ptr<ports::RecordingDesktop> desktop = std::make_shared<ports::RecordingDesktop>();
};

TEST_F(OpenFileTest, OpensAndHides) {
  Begin(std::nullopt);
  EXPECT_EQ(desktop->Calls(), (Calls{{"OpenPath", {"/home/ana/notes.txt"}}}));
  EXPECT_FALSE(panel->Visible());
}

TEST_F(OpenFileTest, AFailedOpenKeepsThePanel) {
  Begin("no handler");
  EXPECT_EQ(desktop->Calls().size(), 1u);
  EXPECT_TRUE(panel->Visible());
}

// A relative name could read as a link ("mailto:..."): it is never handed to the desktop.
TEST_F(OpenFileTest, ANameThatIsNotAnAbsolutePathIsNotOpened) {
  Begin(std::nullopt, "mailto:notes@example.com");
  EXPECT_TRUE(desktop->Calls().empty());
  EXPECT_TRUE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::files
