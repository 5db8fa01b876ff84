#include "contrib/snippets/snippets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "contrib/common/test_folder.h"
#include "contrib/snippets/editor.h"
#include "kernel/placeholders.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::snippets {
namespace {

using namespace std::chrono_literals;
using common::testing::FolderUserData;
using common::testing::InodeOf;
using common::testing::ModeOf;
using common::testing::ReadAll;
using common::testing::TempFolder;
using common::testing::WriteAll;

const std::regex uuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// The built-in file with every identifier replaced by "ID".
const char* const defaultsGolden = R"golden([
  {
    "id": "ID",
    "name": "Email Signature",
    "trigger": ";sig",
    "body": "Best,\nJorv"
  },
  {
    "id": "ID",
    "name": "Today's Date",
    "trigger": ";date",
    "body": "{date}"
  },
  {
    "id": "ID",
    "name": "Now (Date + Time)",
    "trigger": ";now",
    "body": "{date} at {time}"
  },
  {
    "id": "ID",
    "name": "Random UUID",
    "trigger": ";uuid",
    "body": "{uuid}"
  },
  {
    "id": "ID",
    "name": "Quote Clipboard",
    "trigger": ";quote",
    "body": "\u003e {clipboard}"
  },
  {
    "id": "ID",
    "name": "Markdown Code Fence",
    "trigger": ";code",
    "body": "```\n{clipboard}\n```"
  }
])golden";

std::string normalised(const std::string& file) {
  return std::regex_replace(file, std::regex(R"re("id": "[^"]*")re"), R"("id": "ID")");
}

std::vector<std::string> titles(const std::vector<kernel::Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Title);
  return out;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }

  TempFolder dir;
  FolderUserData userData{dir.Path()};
  std::string path = userData.Path("snippets.json");

 private:
  mode_t oldMask_ = 0;
};

TEST_F(StoreTest, FirstStartWritesTheDefaultsAndTheNextReadsThem) {
  auto first = NewStore(path);
  auto list = first->List();
  ASSERT_EQ(list.size(), 6u);
  for (const auto& s : list) EXPECT_TRUE(std::regex_match(s.ID, uuidPattern)) << s.ID;

  const std::string file = ReadAll(path);
  EXPECT_EQ(normalised(file), defaultsGolden);
  EXPECT_EQ(ModeOf(userData.Path()), 0755u);
  EXPECT_EQ(ModeOf(path), 0644u);
  // Each identifier in the file is the one in memory, in order.
  const std::regex idLine(R"re("id": "([^"]*)")re");
  auto it = std::sregex_iterator(file.begin(), file.end(), idLine);
  for (const auto& s : list) EXPECT_EQ((*it++)[1], s.ID);

  ino_t written = InodeOf(path);
  auto second = NewStore(path);
  EXPECT_EQ(second->List(), list);
  EXPECT_EQ(ReadAll(path), file);
  EXPECT_EQ(InodeOf(path), written);  // not written again
}

// A link at snippets.json stays a link: the defaults go to the file it names.
TEST_F(StoreTest, FirstStartWritesThroughADanglingLink) {
  std::filesystem::create_directories(dir.Path("dotfiles"));
  std::filesystem::create_directories(userData.Path());
  std::filesystem::create_symlink(dir.Path("dotfiles/snippets.json"), path);
  EXPECT_EQ(NewStore(path)->List().size(), 6u);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(normalised(ReadAll(dir.Path("dotfiles/snippets.json"))), defaultsGolden);
}

TEST_F(StoreTest, WithoutAFolderTheDefaultsStayInMemory) {
  auto store = NewStore("");
  EXPECT_EQ(store->List().size(), 6u);
  EXPECT_TRUE(store->Add({.Name = "x"}));
  EXPECT_EQ(store->List().size(), 7u);
  EXPECT_TRUE(dir.Names().empty());
}

TEST_F(StoreTest, PresentFilesAreNeverReplacedByTheDefaults) {
  struct Case {
    const char* name;
    std::string content;
    bool logs;
  } cases[] = {
      {"empty list", "[]", false},
      {"invalid JSON", "[\n  {\"name\": \"Sig\",}\n", true},
      {"not a list", R"({"name": "Sig"})", true},
      {"wrong type", R"([{"name": 5}])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(path, c.content);
    ino_t before = InodeOf(path);
    ::testing::internal::CaptureStderr();
    auto store = NewStore(path);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store->List().empty());
    EXPECT_EQ(ReadAll(path), c.content);
    EXPECT_EQ(InodeOf(path), before);
    if (c.logs) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
      EXPECT_NE(log.find(path), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(StoreTest, AnInvalidFileIsNotOverwrittenByEdits) {
  const std::string broken = R"([{"name": "Sig", "body": "Best"})";  // missing "]"
  WriteAll(path, broken);
  ::testing::internal::CaptureStderr();
  auto store = NewStore(path);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("parse error"), std::string::npos) << log;
  EXPECT_FALSE(store->Add({.Name = "New"}));
  EXPECT_FALSE(store->Delete("anything"));
  EXPECT_TRUE(store->List().empty());
  EXPECT_EQ(ReadAll(path), broken);
}

TEST_F(StoreTest, HandWrittenFilesAreReadLeniently) {
  WriteAll(path, R"([
    {"ID": "A", "Name": "Sig", "TRIGGER": ";s", "Body": "x", "color": "red"},
    {"name": "No id"},
    {"id": "A", "name": "Copy of Sig"},
    null
  ])");
  auto list = NewStore(path)->List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (Snippet{"A", "Sig", ";s", "x"}));
  EXPECT_EQ(list[1].Name, "No id");
  EXPECT_EQ(list[2].Name, "Copy of Sig");
  EXPECT_EQ(list[3], (Snippet{list[3].ID, "", "", ""}));
  // Entries without an identifier of their own get one, so each row pastes its own snippet.
  for (std::size_t i = 1; i < list.size(); ++i) {
    EXPECT_TRUE(std::regex_match(list[i].ID, uuidPattern)) << list[i].ID;
  }
  EXPECT_NE(list[1].ID, list[3].ID);
}

TEST_F(StoreTest, EditsRewriteTheFile) {
  WriteAll(path, "[]");
  auto store = NewStore(path);
  ASSERT_TRUE(store->Add({.Name = "A", .Trigger = ";a", .Body = "<a & b>"}));
  ASSERT_TRUE(store->Add({.ID = "B", .Name = "B"}));
  auto list = store->List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(std::regex_match(list[0].ID, uuidPattern));
  EXPECT_EQ(ReadAll(path), "[\n  {\n    \"id\": \"" + list[0].ID +
                               "\",\n    \"name\": \"A\",\n    \"trigger\": \";a\",\n"
                               "    \"body\": \"\\u003ca \\u0026 b\\u003e\"\n  },\n"
                               "  {\n    \"id\": \"B\",\n    \"name\": \"B\",\n"
                               "    \"trigger\": \"\",\n    \"body\": \"\"\n  }\n]");

  ino_t before = InodeOf(path);
  ASSERT_TRUE(store->Update({.ID = "nobody", .Name = "C"}));
  EXPECT_EQ(InodeOf(path), before);  // nothing to update: nothing written
  ASSERT_TRUE(store->Update({.ID = "B", .Name = "B2", .Body = "b"}));
  EXPECT_EQ(store->Get("B"), (Snippet{"B", "B2", "", "b"}));
  EXPECT_EQ(NewStore(path)->List(), store->List());

  ASSERT_TRUE(store->Delete(list[0].ID));
  ASSERT_TRUE(store->Delete("B"));
  EXPECT_EQ(ReadAll(path), "[]");
  EXPECT_FALSE(store->Get("B"));
}

// ---- provider ----

class SnippetsSearch : public ::testing::Test {
 protected:
  std::shared_ptr<Store> store = NewStore("");
  provider p{store};

  std::vector<kernel::Result> search(const std::string& raw, kernel::ModeRef mode = nullptr) {
    return p.Search(kernel::Context(), kernel::Query{.Raw = raw, .Mode = std::move(mode)});
  }
};

TEST_F(SnippetsSearch, NameOrTriggerContainsTheQuery) {
  using V = std::vector<std::string>;
  struct Case {
    std::string raw;
    V titles;
  } cases[] = {
      {";sig", {"Email Signature"}},
      {"date", {"Today's Date", "Now (Date + Time)"}},
      {"  DATE ", {"Today's Date", "Now (Date + Time)"}},
      {"best", {}},  // bodies are not searched
      {";q", {"Quote Clipboard"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(search(c.raw)), c.titles) << c.raw;
  auto mode = std::make_shared<kernel::Mode>(kernel::Mode{.ID = "qev.clipboard"});
  EXPECT_TRUE(search("date", mode).empty());
}

TEST_F(SnippetsSearch, RowOfTheSignature) {
  auto rows = search(";sig");
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = rows[0];
  const std::string id = store->List()[0].ID;
  EXPECT_EQ(r.ID, "qev.snippets." + id);
  EXPECT_EQ(r.StableIdentity, r.ID);
  EXPECT_EQ(r.Subtitle, "Trigger: ;sig \u00B7 Best, Jorv");
  EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "text.cursor", "green"}));
  EXPECT_EQ(r.Default, (kernel::Invocation{"qev.snippets.paste", kernel::StringArg(id)}));
  EXPECT_EQ(r.PrimaryActionTitle, "Paste");
  EXPECT_FALSE(r.Relevance);
  ASSERT_EQ(r.Actions.size(), 4u);
  EXPECT_EQ(r.Actions[2].ID, "qev.snippets.action.edit");
  EXPECT_EQ(r.Actions[3].ID, "qev.snippets.action.delete");
  EXPECT_EQ(r.Actions[0], (kernel::Action{"qev.snippets.action.paste",
                                          "Paste",
                                          "arrow.down.doc",
                                          {"qev.snippets.paste", kernel::StringArg(id)},
                                          false,
                                          ""}));
  EXPECT_EQ(r.Actions[1], (kernel::Action{"qev.snippets.action.copy",
                                          "Copy",
                                          "doc.on.doc",
                                          {"qev.snippets.copy", kernel::StringArg(id)},
                                          true,
                                          ""}));
}

TEST(SnippetPreview, SixtyCodePointsWithLineFeedsAsSpaces) {
  struct Case {
    std::string body, trigger, subtitle;
  } cases[] = {
      {std::string(59, 'a') + "\nbc", "", std::string(59, 'a') + " "},
      {std::string(60, 'a'), "", std::string(60, 'a')},
      {"\xC3\xA9" + std::string(58, 'a') + "\xE2\x82\xAC" + "zz", "",
       "\xC3\xA9" + std::string(58, 'a') + "\xE2\x82\xAC"},  // counted in code points, not bytes
      {"line1\r\nline2  ", ";t", "Trigger: ;t \u00B7 line1\r line2  "},  // \r stays, no trim
      {"", "", ""},
  };
  for (const auto& c : cases) {
    auto r = snippetResult({.ID = "X", .Name = "n", .Trigger = c.trigger, .Body = c.body});
    EXPECT_EQ(r.Subtitle, c.subtitle) << c.body;
  }
}

// ---- commands through the launcher ----

class FailingClipboard final : public ports::Clipboard {
 public:
  Expected<ports::Paste> Read() override { return Fail("unreadable"); }
  Status Write(const ports::Paste&) override { return Fail("busy"); }
};

class SnippetsLauncher : public qev::testing::LauncherFixture {
 protected:
  // Registers with snippets.json holding file (no file when absent), reading the clipboard
  // through readFrom, then starts the launcher and shows the panel.
  std::shared_ptr<Store> Begin(std::optional<std::string> file,
                               std::shared_ptr<ports::Clipboard> readFrom) {
    if (file) WriteAll(userData->Path("snippets.json"), *file);
    auto store = Register(*launcher, std::move(readFrom), userData);
    StartLauncher();
    launcher->Show();
    return store;
  }

  // A new launcher on the same host, panel and sink, as after a restart.
  void Restart() { launcher = kernel::Launcher::New(host, panel, sink); }

  // Types text and lets the held-back snippets answer.
  kernel::View TypeHeld(const std::string& text) {
    std::size_t pending = clock->Pending();
    std::size_t from = sink->Count();
    launcher->Input(text);
    EXPECT_TRUE(clock->WaitForTimers(pending + 2));  // spinner and the snippets' hold
    clock->Advance(100ms);
    return sink->WaitFor([&](const kernel::View& v) { return v.Query == text && !v.Searching; },
                         from);
  }

  // Enter on the selected row, then the paste 80 ms later; returns what was pasted.
  std::string PasteSelected() {
    int pastes = frontmost->Counts().Pastes;
    std::size_t pending = clock->Pending();
    launcher->Key({kernel::KeyEnter});
    EXPECT_TRUE(clock->WaitForTimers(pending + 1));
    EXPECT_FALSE(panel->Visible());
    clock->Advance(80ms);
    launcher.reset();  // joins the paste task
    EXPECT_EQ(frontmost->Counts().Pastes, pastes + 1);
    return clipboard->Read()->Text;
  }

  TempFolder dir;
  std::shared_ptr<FolderUserData> userData = std::make_shared<FolderUserData>(dir.Path());
};

TEST_F(SnippetsLauncher, PastingNowGivesTheLocalDateAndTime) {
  Begin(std::nullopt, clipboard);
  auto view = TypeHeld(";now");
  ASSERT_EQ(view.Rows.size(), 1u);
  EXPECT_EQ(view.Rows[0].Title, "Now (Date + Time)");
  std::string before = kernel::ExpandTokens("{date} at {time}", {}, "", {});
  std::string pasted = PasteSelected();
  std::string after = kernel::ExpandTokens("{date} at {time}", {}, "", {});
  EXPECT_TRUE(pasted == before || pasted == after) << pasted;
  EXPECT_TRUE(std::regex_match(
      pasted, std::regex(R"([A-Z][a-z]{2} [1-9]\d?, \d{4} at (1[0-2]|[1-9]):[0-5]\d (AM|PM))")))
      << pasted;
}

TEST_F(SnippetsLauncher, QuoteWithAnUnreadableEmptyOrNoClipboard) {
  std::shared_ptr<ports::Clipboard> readers[] = {std::make_shared<FailingClipboard>(),
                                                 std::make_shared<ports::MemClipboard>(), nullptr};
  for (auto& reader : readers) {
    Restart();
    Begin(std::nullopt, reader);
    TypeHeld(";quote");
    EXPECT_EQ(PasteSelected(), "> ");
  }
}

TEST_F(SnippetsLauncher, PastesTheClipboardAndKeepsOtherTokens) {
  Begin(R"([{"id": "T", "name": "Template", "body": "{clipboard} {argument} {selected} {nope}"}])",
        clipboard);
  ASSERT_TRUE(clipboard->Write({.Text = "clip"}));
  TypeHeld("template");
  EXPECT_EQ(PasteSelected(), "clip {argument} {selected} {nope}");
}

TEST_F(SnippetsLauncher, TwoLetterTriggerMatchIsPruned) {
  Begin(std::nullopt, nullptr);
  EXPECT_TRUE(TypeHeld(";q").Rows.empty());
  auto view = TypeHeld(";quo");  // three letters found inside the subtitle score 260
  ASSERT_EQ(view.Rows.size(), 1u);
  EXPECT_EQ(view.Rows[0].Title, "Quote Clipboard");
}

TEST_F(SnippetsLauncher, CopyWritesTheClipboardAndKeepsThePanel) {
  // The copy action travels with rows but the launcher never runs actions; rows invoking the
  // command stand in for the page.
  AddRows("qev.apps.search", 50,
          {kernel::Result{.ID = "copy",
                          .Title = "copy",
                          .Default = {.ID = "qev.snippets.copy", .Arg = kernel::StringArg("C")},
                          .Relevance = 1},
           kernel::Result{.ID = "gone",
                          .Title = "copy gone",
                          .Default = {.ID = "qev.snippets.copy", .Arg = kernel::StringArg("Z")},
                          .Relevance = 1}});
  Begin(R"([{"id": "C", "name": "Code", "body": "<{clipboard}>"}])", clipboard);
  ASSERT_TRUE(clipboard->Write({.Text = "x"}));
  TypeHeld("copy");
  launcher->Key({kernel::KeyEnter});
  // The loop handles messages in order, so once this search is over the copy has run. Each
  // search here runs to its end: a late publication would move the selection back.
  TypeHeld("copy");
  EXPECT_EQ(clipboard->Read()->Text, "<x>");
  EXPECT_EQ(clipboard->Writes(), 2);
  EXPECT_TRUE(panel->Visible());

  launcher->Key({kernel::KeyDown});
  launcher->Key({kernel::KeyEnter});  // a snippet that no longer exists: nothing happens
  TypeHeld("copy");
  EXPECT_EQ(clipboard->Writes(), 2);
  EXPECT_TRUE(panel->Visible());
}

TEST_F(SnippetsLauncher, FormsAddChangeAndDeleteSnippetsInTheFile) {
  std::shared_ptr<Store> store;
  // The settings mode's rows, at top level behind "~".
  launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
      "qev.test.settings", 50, [&store](const kernel::Context&, const kernel::Query& q) {
        if (!q.Raw.starts_with('~')) return std::vector<kernel::Result>{};
        auto rows = EditorRows(*store, q.Raw.substr(1));
        for (auto& r : rows) r.Relevance = 1;
        return rows;
      }));
  store = Begin(std::nullopt, clipboard);
  const std::string path = userData->Path("snippets.json");
  using Fields = std::map<std::string, std::string>;
  auto run = [&](const std::string& row, const std::string& action, Fields fields) {
    // A toast stays on the views that follow it for a while: wait for another one.
    const auto shown = sink->Last().Toast;
    const std::size_t from = sink->Count();
    launcher->RunAction(row, action, std::move(fields));
    auto t =
        *sink->WaitFor([&](const kernel::View& v) { return v.Toast && v.Toast != shown; }, from)
             .Toast;
    return (t.Kind == kernel::ToastError ? "error: " : "") + t.Text;
  };

  ASSERT_EQ(TypeSettled("~").Rows.at(0).ID, "qev.snippets.new");
  EXPECT_EQ(run("qev.snippets.new", "qev.snippets.action.add",
                {{"name", " Greeting "}, {"trigger", ";hey"}, {"body", "Hello\n{clipboard}"}}),
            "Saved \u201CGreeting\u201D");
  EXPECT_NE(ReadAll(path).find(R"("body": "Hello\n{clipboard}")"), std::string::npos);
  // Found by its trigger at once.
  auto found = TypeSettled(";hey");
  ASSERT_EQ(found.Rows.size(), 1u);
  EXPECT_EQ(found.Rows[0].Title, "Greeting");
  const std::string id = found.Rows[0].ID.substr(std::string("qev.snippets.").size());

  // What a snippet must be; a refused form leaves the file as it was.
  ASSERT_EQ(TypeSettled("~greet").Rows.at(0).ID, "qev.snippets.edit." + id);
  const std::string before = ReadAll(path);
  struct Refused {
    Fields fields;
    std::string says;
  } refused[] = {
      {{{"name", "Greeting"}, {"trigger", ";SIG"}, {"body", "x"}},
       "The snippet was not saved: ;SIG is already the trigger of \u201CEmail Signature\u201D"},
      {{{"name", "  "}, {"trigger", ";hey"}, {"body", "x"}},
       "The snippet was not saved: it needs a name"},
      {{{"name", "Greeting"}, {"body", " \n "}}, "The snippet was not saved: it needs a text"},
      {{{"name", "Greeting"}, {"trigger", ";h ey"}, {"body", "x"}},
       "The snippet was not saved: a trigger is one word, without spaces"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(run("qev.snippets.edit." + id, "qev.snippets.action.edit", r.fields),
              "error: " + r.says);
    EXPECT_EQ(ReadAll(path), before);
  }
  // Its own trigger is no clash.
  EXPECT_EQ(run("qev.snippets.edit." + id, "qev.snippets.action.edit",
                {{"name", "Hello"}, {"trigger", ";hey"}, {"body", "Hi"}}),
            "Saved \u201CHello\u201D");
  EXPECT_EQ(store->Get(id), (Snippet{.ID = id, .Name = "Hello", .Trigger = ";hey", .Body = "Hi"}));

  ASSERT_EQ(TypeSettled("~hello").Rows.at(0).ID, "qev.snippets.edit." + id);
  EXPECT_EQ(run("qev.snippets.edit." + id, "qev.snippets.action.delete", {}),
            "Deleted \u201CHello\u201D");
  EXPECT_EQ(ReadAll(path).find("Hello"), std::string::npos);
  EXPECT_EQ(store->List().size(), defaults().size());
}

}  // namespace
}  // namespace qev::contrib::snippets
