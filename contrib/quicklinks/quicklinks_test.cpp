#include "contrib/quicklinks/quicklinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "contrib/common/store_file.h"
#include "contrib/common/test_folder.h"
#include "contrib/quicklinks/editor.h"
#include "kernel/placeholders.h"
#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::quicklinks {
namespace {

using common::testing::FolderUserData;
using common::testing::InodeOf;
using common::testing::ReadAll;
using common::testing::TempFolder;
using common::testing::WriteAll;

const std::regex uuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

const Quicklink searchLink{.ID = "A1",
                           .Name = "Search",
                           .Keyword = "s",
                           .URLTemplate = "https://search.example/find?q={argument}"};

std::string fileOf(const std::vector<Quicklink>& links) {
  std::string out = "[";
  for (const auto& l : links) {
    if (out.size() > 1) out += ",";
    out += common::Marshal(common::json{{"id", l.ID},
                                        {"name", l.Name},
                                        {"keyword", l.Keyword},
                                        {"urlTemplate", l.URLTemplate},
                                        {"icon", l.Icon}},
                           false);
  }
  return out + "]";
}

class QuicklinksTest : public ::testing::Test {
 protected:
  std::shared_ptr<Store> storeWith(const std::vector<Quicklink>& links) {
    WriteAll(path, fileOf(links));
    auto s = std::make_shared<Store>(path);
    s->load();
    return s;
  }

  TempFolder dir;
  std::shared_ptr<FolderUserData> userData = std::make_shared<FolderUserData>(dir.Path());
  std::string path = userData->Path("quicklinks.json");
};

TEST_F(QuicklinksTest, SearchExamples) {
  provider p{storeWith({searchLink})};
  auto payload = [](std::string arg) { return encodePayload({.id = "A1", .arg = std::move(arg)}); };
  struct Case {
    std::string raw;
    int rows;
    std::string id, title, subtitle, arg;
    double relevance;
  } cases[] = {
      {"s red shoes", 1, "qev.quicklinks.A1?red shoes", "Search \u2014 red shoes", "Open with `s`",
       "red shoes", 1000},
      {"S   red shoes  ", 1, "qev.quicklinks.A1?red shoes", "Search \u2014 red shoes",
       "Open with `s`", "red shoes", 1000},
      {"s", 1, "qev.quicklinks.A1", "Search", "Type a query after `s `", "", 1000},
      {" S ", 1, "qev.quicklinks.A1", "Search", "Type a query after `s `", "", 1000},
      {"sea", 1, "qev.quicklinks.A1", "Search", "Type a query after `s `", "", 900},
      {"arc", 1, "qev.quicklinks.A1", "Search", "Type a query after `s `", "", 620},
      {"sx red", 0},
      {"s\tred", 0},  // only a space separates the keyword
      {"", 0},
      {"  ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto rows = p.Search(kernel::Context(), kernel::Query{.Raw = c.raw});
    ASSERT_EQ(rows.size(), std::size_t(c.rows));
    if (rows.empty()) continue;
    const auto& r = rows[0];
    EXPECT_EQ(r.ID, c.id);
    EXPECT_EQ(r.Title, c.title);
    EXPECT_EQ(r.Subtitle, c.subtitle);
    EXPECT_EQ(r.Relevance, c.relevance);
    EXPECT_EQ(r.Default,
              (kernel::Invocation{"qev.quicklinks.open", kernel::StringArg(payload(c.arg))}));
    EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "link", "blue"}));
    EXPECT_EQ(r.StableIdentity, "qev.quicklinks.A1");
    EXPECT_EQ(r.PrimaryActionTitle, "");
    EXPECT_EQ(r.Actions, EditActions(searchLink));
  }
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(p.Search(kernel::Context(), kernel::Query{.Raw = "s red", .Mode = mode}).empty());
}

TEST_F(QuicklinksTest, KeywordsAndNames) {
  provider p{storeWith({
      {.ID = "W",
       .Name = "Wiki",
       .Keyword = "W",
       .URLTemplate = "https://wiki.example/",
       .Icon = "book"},
      {.ID = "G",
       .Name = "Web Search",
       .Keyword = "g",
       .URLTemplate = "https://g.example/?q={argument}"},
      {.ID = "M",
       .Name = "Maps",
       .Keyword = "maps",
       .URLTemplate = "https://maps.example/?q={Argument}"},
  })};
  auto one = [&](const std::string& raw) {
    auto rows = p.Search(kernel::Context(), kernel::Query{.Raw = raw});
    EXPECT_EQ(rows.size(), 1u) << raw;
    return rows.empty() ? kernel::Result{} : rows[0];
  };
  // The stored keyword is shown, in its own case; a template without the lower-case argument
  // token is offered by keyword alone.
  EXPECT_EQ(one("w").Subtitle, "Keyword: W");
  EXPECT_EQ(one("w").Icon.Ref, "book");
  EXPECT_EQ(one("w anything").Subtitle, "Open with `W`");
  EXPECT_EQ(one("w anything").Title, "Wiki \u2014 anything");
  EXPECT_EQ(one("maps").Subtitle, "Keyword: maps");

  // Name matches keep file order and carry their own score; the keyword counts as subtitle.
  auto rows = p.Search(kernel::Context(), kernel::Query{.Raw = "search"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Relevance, 820);
  rows = p.Search(kernel::Context(), kernel::Query{.Raw = "a"});
  ASSERT_EQ(rows.size(), 2u);  // "Web Search" and "Maps"
  EXPECT_EQ(rows[0].ID, "qev.quicklinks.G");
  EXPECT_EQ(rows[0].Relevance, 0);  // only contained: the launcher prunes it
  EXPECT_EQ(rows[1].ID, "qev.quicklinks.M");
}

TEST(OpenPayload, CompactJSONWithIdThenArg) {
  EXPECT_EQ(encodePayload({.id = "A1", .arg = "red shoes"}), R"({"id":"A1","arg":"red shoes"})");
  EXPECT_EQ(encodePayload({.id = "A1", .arg = "<&>"}), R"({"id":"A1","arg":"\u003c\u0026\u003e"})");
  auto back = decodePayload(encodePayload({.id = "A1", .arg = "a \"b\""}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->arg, "a \"b\"");
  EXPECT_FALSE(decodePayload("not json"));
  EXPECT_FALSE(decodePayload(R"({"id": 1})"));
}

TEST_F(QuicklinksTest, NoFileGivesNoRowsAndIsNotCreated) {
  ports::Host host;
  auto launcher = kernel::Launcher::New(host, nullptr, nullptr);
  auto store = Register(*launcher, nullptr, userData, nullptr);
  provider p{store};
  EXPECT_TRUE(store->List().empty());
  EXPECT_TRUE(p.Search(kernel::Context(), kernel::Query{.Raw = "s red"}).empty());
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(QuicklinksTest, InvalidFilesGiveNoLinksAndAreKept) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"syntax", R"([{"id": "A1", "keyword": "s"},])"},
      {"type", R"([{"id": "A1", "keyword": ["s"]}])"},
      {"folder", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    if (std::string(c.name) == "folder") {
      std::filesystem::create_directories(path);
    } else {
      WriteAll(path, c.content);
    }
    ino_t before = InodeOf(path);
    ::testing::internal::CaptureStderr();
    auto store = std::make_shared<Store>(path);
    store->load();
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->List().empty());
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("quicklinks: "), std::string::npos) << log;
    EXPECT_NE(log.find(path), std::string::npos) << log;

    EXPECT_FALSE(store->Add(Quicklink{.Name = "x"}));  // the user's file is not written over
    EXPECT_TRUE(store->List().empty());
    EXPECT_EQ(InodeOf(path), before);
    if (std::string(c.name) != "folder") {
      EXPECT_EQ(ReadAll(path), c.content);
    }
  }
}

TEST_F(QuicklinksTest, EditsWriteTheSnippetFormat) {
  auto store = std::make_shared<Store>(path);
  store->load();
  ASSERT_TRUE(store->Add(
      {.Name = "Docs", .Keyword = "d", .URLTemplate = "https://d.example/?a=1&b={argument}"}));
  auto links = store->List();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(std::regex_match(links[0].ID, uuidPattern));
  EXPECT_EQ(links[0].Icon, "link");
  EXPECT_EQ(ReadAll(path),
            "[\n  {\n    \"id\": \"" + links[0].ID +
                "\",\n    \"name\": \"Docs\",\n    \"keyword\": \"d\",\n"
                "    \"urlTemplate\": \"https://d.example/?a=1\\u0026b={argument}\",\n"
                "    \"icon\": \"link\"\n  }\n]");

  ASSERT_TRUE(store->Update({.ID = links[0].ID, .Name = "Docs 2"}));
  EXPECT_EQ(store->Get(links[0].ID)->Icon, "");  // an update keeps an empty icon empty
  auto reread = std::make_shared<Store>(path);
  reread->load();
  EXPECT_EQ(reread->List(), store->List());
  ASSERT_TRUE(store->Delete(links[0].ID));
  EXPECT_EQ(ReadAll(path), "[]");
}

// ---- opening through the launcher ----

class QuicklinksLauncher : public qev::testing::LauncherFixture {
 protected:
  // failure, when given, is the error of every opening.
  std::shared_ptr<Store> Begin(const std::vector<Quicklink>& links,
                               std::optional<std::string> failure = {}) {
    WriteAll(userData->Path("quicklinks.json"), fileOf(links));
    if (failure) {
      desktop->FailWith("OpenLink", *failure);
      desktop->FailWith("OpenPath", *failure);
    }
    auto store = Register(*launcher, clipboard, userData, desktop);
    StartLauncher();
    return store;
  }

  // Shows the panel, types text, presses Enter and returns what the desktop was asked.
  std::vector<ports::DesktopCall> Open(const std::string& text) {
    launcher->Show();
    auto before = desktop->Calls().size();
    kernel::View v = TypeSettled(text);
    EXPECT_FALSE(v.Rows.empty()) << text;
    launcher->Key({kernel::KeyEnter});
    Flush();
    auto calls = desktop->Calls();
    return {calls.begin() + before, calls.end()};
  }

  using Calls = std::vector<ports::DesktopCall>;
  static Calls opened(std::string address) { return {{"OpenLink", {std::move(address)}}}; }

  TempFolder dir;
  std::shared_ptr<FolderUserData> userData = std::make_shared<FolderUserData>(dir.Path());
  std::shared_ptr<ports::RecordingDesktop> desktop = std::make_shared<ports::RecordingDesktop>();
};

TEST_F(QuicklinksLauncher, OpensTheFilledInAddressAndHides) {
  Begin({searchLink,
         {.ID = "C",
          .Name = "Clip",
          .Keyword = "c",
          .URLTemplate = "https://c.example/{clipboard}/{argument}"},
         {.ID = "D",
          .Name = "Day",
          .Keyword = "day",
          .URLTemplate = "https://d.example/{date}?q={ARGUMENT}"},
         {.ID = "H", .Name = "Home", .Keyword = "home", .URLTemplate = "https://home.example/"},
         {.ID = "N",
          .Name = "Notes",
          .Keyword = "notes",
          .URLTemplate = "/home/ana/notes/{argument}.txt"}});
  ASSERT_TRUE(clipboard->Write({.Text = "a b&c"}));
  const std::string date = kernel::ExpandTokens("{date}", {}, "", {});

  EXPECT_EQ(Open("s red shoes"), opened("https://search.example/find?q=red%20shoes"));
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(Open("S   red shoes  "), opened("https://search.example/find?q=red%20shoes"));
  EXPECT_EQ(Open("s"), opened("https://search.example/find?q="));
  EXPECT_EQ(Open("sea"), opened("https://search.example/find?q="));
  // The clipboard goes in as it is; only the lower-case argument token is encoded.
  EXPECT_EQ(Open("c x/y"), opened("https://c.example/a b&c/x%2Fy"));
  EXPECT_EQ(Open("day a+b"), opened("https://d.example/" + date + "?q=a+b"));
  // No argument token: the query is shown but not used.
  kernel::View v = Type("home page");
  ASSERT_EQ(v.Rows.size(), 1u);
  EXPECT_EQ(v.Rows[0].Title, "Home \u2014 page");
  EXPECT_EQ(Open("home page"), opened("https://home.example/"));
  // An address that is an absolute path opens the file it names.
  EXPECT_EQ(Open("notes plan"), (Calls{{"OpenPath", {"/home/ana/notes/plan.txt"}}}));
}

TEST_F(QuicklinksLauncher, NothingToOpenDoesNothing) {
  Begin({searchLink, {.ID = "E", .Name = "Empty", .Keyword = "e", .URLTemplate = ""}});
  AddRows("qev.apps.search", 50,
          {kernel::Result{.ID = "bad",
                          .Title = "bad",
                          .Default = {.ID = "qev.quicklinks.open", .Arg = kernel::StringArg("{")},
                          .Relevance = 1},
           kernel::Result{.ID = "gone",
                          .Title = "bad gone",
                          .Default = {.ID = "qev.quicklinks.open",
                                      .Arg = kernel::StringArg(R"({"id":"Z","arg":""})")},
                          .Relevance = 1}});
  EXPECT_TRUE(Open("e").empty());  // an empty address
  EXPECT_TRUE(panel->Visible());
  EXPECT_TRUE(Open("bad").empty());  // a payload that does not decode
  EXPECT_TRUE(panel->Visible());
  Type("bad");  // a settled search, so no late publication moves the selection back
  launcher->Key({kernel::KeyDown});
  launcher->Key({kernel::KeyEnter});  // a link that no longer exists
  Flush();
  EXPECT_TRUE(desktop->Calls().empty());
  EXPECT_TRUE(panel->Visible());
}

TEST_F(QuicklinksLauncher, AFailingOpenStillHides) {
  Begin({searchLink}, "no handler for https: links");
  EXPECT_EQ(Open("s x").size(), 1u);
  EXPECT_FALSE(panel->Visible());
}

}  // namespace
}  // namespace qev::contrib::quicklinks

namespace qev::contrib::quicklinks {
namespace {

TEST_F(QuicklinksLauncher, FormsAddChangeAndDeleteLinksThatOpenAtOnce) {
  std::shared_ptr<Store> store;
  // The settings mode's rows, at top level behind "~".
  launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
      "qev.test.settings", 50, [&store](const kernel::Context&, const kernel::Query& q) {
        if (!q.Raw.starts_with('~')) return std::vector<kernel::Result>{};
        auto rows = EditorRows(*store, q.Raw.substr(1));
        for (auto& r : rows) r.Relevance = 1;
        return rows;
      }));
  store = Begin({searchLink});
  const std::string path = userData->Path("quicklinks.json");
  using Fields = std::map<std::string, std::string>;
  // Runs an action of the first row typed shows; returns the toast it brings.
  auto run = [&](const std::string& typed, const std::string& action, Fields fields) {
    launcher->Show();
    const auto row = TypeSettled(typed).Rows.at(0).ID;
    const auto shown = sink->Last().Toast;
    const std::size_t from = sink->Count();
    launcher->RunAction(row, action, std::move(fields));
    auto t =
        *sink->WaitFor([&](const kernel::View& v) { return v.Toast && v.Toast != shown; }, from)
             .Toast;
    return (t.Kind == kernel::ToastError ? "error: " : "") + t.Text;
  };

  EXPECT_EQ(
      run("~", "qev.quicklinks.action.add",
          {{"name", "Wiki"}, {"keyword", " w "}, {"url", "https://wiki.example/?q={argument}"}}),
      "Saved \u201CWiki\u201D");
  EXPECT_EQ(Open("w cats"), opened("https://wiki.example/?q=cats"));

  const std::string before = ReadAll(path);
  struct Refused {
    Fields fields;
    std::string says;
  } refused[] = {
      {{{"name", "Wiki"}, {"keyword", "S"}, {"url", "https://x.example"}},
       "S is already the keyword of \u201CSearch\u201D"},
      {{{"name", "Wiki"}, {"keyword", "w w"}, {"url", "https://x.example"}},
       "a keyword is one word, without spaces"},
      {{{"name", "Wiki"}, {"keyword", "w"}, {"url", "wiki.example/{argument}"}},
       "the address must start with a scheme such as https:// or be a full path"},
      {{{"name", "Wiki"}, {"keyword", "w"}, {"url", "1x:y"}},
       "the address must start with a scheme such as https:// or be a full path"},
      {{{"name", " "}, {"keyword", "w"}, {"url", "https://x.example"}}, "it needs a name"},
      {{{"name", "Wiki"}, {"keyword", ""}, {"url", "https://x.example"}}, "it needs a keyword"},
      {{{"name", "Wiki"}, {"keyword", "w"}, {"url", " "}}, "it needs an address"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(run("~wiki", "qev.quicklinks.action.edit", r.fields),
              "error: The quick link was not saved: " + r.says);
  }
  EXPECT_EQ(ReadAll(path), before);

  // Changed from its own row: the new keyword opens it, the old one no longer does.
  EXPECT_EQ(run("w", "qev.quicklinks.action.edit",
                {{"name", "Wiki"}, {"keyword", "wk"}, {"url", "/home/ana/wiki/{argument}.md"}}),
            "Saved \u201CWiki\u201D");
  EXPECT_EQ(Open("wk cats"), (Calls{{"OpenPath", {"/home/ana/wiki/cats.md"}}}));
  const auto old = TypeSettled("w cats").Rows;
  EXPECT_TRUE(old.empty() || old[0].Title != "Wiki \u2014 cats");

  EXPECT_EQ(run("~wiki", "qev.quicklinks.action.delete", {}), "Deleted \u201CWiki\u201D");
  Store reread(path);
  reread.load();
  EXPECT_EQ(reread.List(), std::vector<Quicklink>{searchLink});
}

}  // namespace
}  // namespace qev::contrib::quicklinks
