#include "contrib/contacts/contacts.h"

#include <gtest/gtest.h>

#include "ports/fake.h"
#include "tests/support/launcher_fixture.h"

namespace qev::contrib::contacts {
namespace {

class FakeSource final : public Source {
 public:
  struct Asked {
    std::string query;
    int limit;
    bool operator==(const Asked&) const = default;
  };

  explicit FakeSource(bool authorized = true, std::vector<Person> people = {})
      : authorized_(authorized), people_(std::move(people)) {}

  bool Authorized() override { return authorized_; }
  bool RequestAccess(const kernel::Context& ctx) override {
    EXPECT_FALSE(ctx.Done());
    std::lock_guard lock(mu_);
    ++requests_;
    return grant_;
  }
  std::vector<Person> Search(const kernel::Context&, const std::string& query, int limit) override {
    std::lock_guard lock(mu_);
    asked_.push_back({query, limit});
    return people_;
  }

  void SetGrant(bool g) {
    std::lock_guard lock(mu_);
    grant_ = g;
  }
  std::vector<Asked> Asks() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  int Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  const bool authorized_;
  const std::vector<Person> people_;
  std::mutex mu_;
  bool grant_ = false;
  std::vector<Asked> asked_;
  int requests_ = 0;
};

using Calls = std::vector<ports::DesktopCall>;

std::vector<std::string> ids(const std::vector<kernel::Result>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

kernel::Invocation inv(std::string id, std::optional<std::string> arg = std::nullopt) {
  kernel::Invocation i{.ID = std::move(id)};
  if (arg) i.Arg = kernel::StringArg(*arg);
  return i;
}

const Person ann{.ID = "1", .Name = "Ann Lee", .Email = "ann@example.com"};
const Person nameless{.ID = "2", .Email = "ghost@example.com"};
const Person bob{.ID = "3", .Name = "Bob", .Phone = "+1 555 0100"};

TEST(ContactsSearch, TopLevel) {
  using Asks = std::vector<FakeSource::Asked>;
  struct Case {
    bool authorized;
    std::string raw;
    std::vector<std::string> rows;
    Asks asks;
  } cases[] = {
      {true, "p", {"qev.contacts.entry"}, {}},  // one character never searches
      {true, "\u00e9", {}, {}},                 // one character of two bytes
      {true, "pe", {"qev.contacts.entry", "qev.contacts.row.1", "qev.contacts.row.3"}, {{"pe", 8}}},
      {true, "  An ", {"qev.contacts.row.1", "qev.contacts.row.3"}, {{"  An ", 8}}},
      {true, "  ", {}, {}},
      {false, "contacts", {"qev.contacts.entry", "qev.contacts.requestAccess"}, {}},
      {false, "Peo", {"qev.contacts.entry", "qev.contacts.requestAccess"}, {}},
      {false, "ann", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto source = std::make_shared<FakeSource>(c.authorized, std::vector{ann, nameless, bob});
    provider p(source);
    EXPECT_EQ(ids(p.Search(kernel::Context(), {.Raw = c.raw})), c.rows);
    EXPECT_EQ(source->Asks(), c.asks);
  }

  provider absent(nullptr);
  auto rows = absent.Search(kernel::Context(), {.Raw = "person"});
  ASSERT_EQ(ids(rows),
            (std::vector<std::string>{"qev.contacts.entry", "qev.contacts.requestAccess"}));
  EXPECT_EQ(rows[0].EntersMode, absent.Mode());
  EXPECT_EQ(rows[0].Default, inv("qev.contacts.noop"));
  EXPECT_EQ(rows[1].Default, inv("qev.contacts.requestAccess"));
  EXPECT_TRUE(rows[1].PreferredInitial);
  EXPECT_TRUE(rows[1].StaysInMode);
  EXPECT_EQ(absent.Mode()->Icon, (kernel::Icon{kernel::IconTile, "person.crop.circle", "indigo"}));
}

TEST(ContactsSearch, Mode) {
  auto source = std::make_shared<FakeSource>(true, std::vector{ann, nameless, bob});
  provider p(source);
  auto mode = [&](std::string raw) {
    return ids(p.Search(kernel::Context(), {.Raw = std::move(raw), .Mode = p.Mode()}));
  };
  EXPECT_TRUE(mode("").empty());
  EXPECT_TRUE(mode(" \t ").empty());
  EXPECT_TRUE(source->Asks().empty());
  EXPECT_EQ(mode(" a"), (std::vector<std::string>{"qev.contacts.row.1", "qev.contacts.row.3"}));
  EXPECT_EQ(source->Asks(), (std::vector<FakeSource::Asked>{{" a", 8}}));

  for (auto denied : {std::make_shared<FakeSource>(false), std::shared_ptr<FakeSource>()}) {
    provider q(denied);
    EXPECT_EQ(ids(q.Search(kernel::Context(), {.Raw = "ann", .Mode = q.Mode()})),
              std::vector<std::string>{"qev.contacts.requestAccess"});
    EXPECT_EQ(ids(q.Search(kernel::Context(), {.Raw = "", .Mode = q.Mode()})),
              std::vector<std::string>{"qev.contacts.requestAccess"});
    if (denied) {
      EXPECT_TRUE(denied->Asks().empty());
    }
  }
}

TEST(ContactsRows, ActionsFollowWhatIsKnown) {
  struct Case {
    Person person;
    std::string subtitle;
    kernel::Invocation def;
    std::string primary;
    std::vector<std::string> actions;
  } cases[] = {
      {{.ID = "a", .Name = "A", .Organization = "Acme", .Email = "a@x.org", .Phone = "(555) 1"},
       "a@x.org \u00b7 (555) 1 \u00b7 Acme",
       inv("qev.contacts.email", "a@x.org"),
       "Email",
       {"email", "call", "message", "openApp", "copyName", "copyEmail", "copyPhone"}},
      {{.ID = "b", .Name = "B", .Phone = "(555) 1"},
       "(555) 1",
       inv("qev.contacts.call", "(555) 1"),
       "Call",
       {"call", "message", "openApp", "copyName", "copyPhone"}},
      {{.ID = "c", .Name = "C", .Email = "c@x.org"},
       "c@x.org",
       inv("qev.contacts.email", "c@x.org"),
       "Email",
       {"email", "openApp", "copyName", "copyEmail"}},
      {{.ID = "d", .Name = "D", .Organization = "Acme"},
       "Acme",
       inv("qev.contacts.openApp"),
       "Open Address Book",
       {"openApp", "copyName"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.person.Name);
    auto r = personResult(c.person, "Address Book");
    EXPECT_EQ(r.ID, "qev.contacts.row." + c.person.ID);
    EXPECT_EQ(r.StableIdentity, r.ID);
    EXPECT_EQ(r.Title, c.person.Name);
    EXPECT_EQ(r.Subtitle, c.subtitle);
    EXPECT_EQ(r.Icon, (kernel::Icon{kernel::IconTile, "person.fill", "indigo"}));
    EXPECT_EQ(r.Default, c.def);
    EXPECT_EQ(r.PrimaryActionTitle, c.primary);
    std::vector<std::string> actions;
    for (const auto& a : r.Actions) {
      actions.push_back(a.ID.substr(std::string("qev.contacts.action.").size()));
      EXPECT_EQ(a.KeepOpen, a.ID.find(".copy") != std::string::npos) << a.ID;
      EXPECT_TRUE(a.Toast.empty());
    }
    EXPECT_EQ(actions, c.actions);
  }
  auto full = personResult(cases[0].person, "Address Book");
  EXPECT_EQ(full.Actions[2].Invocation, inv("qev.contacts.message", "(555) 1"));
  EXPECT_EQ(full.Actions[4].Invocation, inv("qev.contacts.copyName", "A"));
  EXPECT_EQ(full.Actions[6].Invocation, inv("qev.contacts.copyPhone", "(555) 1"));
}

TEST(ContactsText, DigitsPhone) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"+1 (555) 010-2030", "+15550102030"},
      {"555.010.2030 ext 7", "55501020307"},
      {"12+34", "12+34"},                            // a "+" stays where it stands
      {"\u0661\u0662\u0663", "\u0661\u0662\u0663"},  // Arabic-Indic digits
      {"\uff11\uff12", "\uff11\uff12"},              // full-width digits
      {"\u00bd \u2163", ""},                         // numbers that are not decimal digits
      {"call me", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(digitsPhone(c.in), c.out) << c.in;
}

// ---- commands, through the launcher ----

class ContactsLauncher : public qev::testing::LauncherFixture {
 protected:
  void Begin(std::shared_ptr<Source> src) {
    source = std::move(src);
    // A row that runs the invocation the test arms, found by typing "probe". It answers at once,
    // while contacts are still held back, so no test has to move the clock.
    launcher->AddProvider(std::make_shared<qev::testing::FnProvider>(
        "qev.apps.search", 50, [this](const kernel::Context&, const kernel::Query& q) {
          std::lock_guard lock(armedMu);
          std::vector<kernel::Result> out;
          if (!q.Mode && q.Raw == "probe") {
            out.push_back({.ID = "probe", .Title = "probe", .Default = armed, .Relevance = 1e6});
          }
          return out;
        }));
    Register(*launcher, source, clipboard, desktop);
    StartLauncher();
  }

  // Shows the panel, runs an invocation as the selected row's default and returns the views it
  // led to.
  std::vector<kernel::View> Run(kernel::Invocation i) {
    {
      std::lock_guard lock(armedMu);
      armed = std::move(i);
    }
    launcher->Show();
    std::size_t from = sink->Count();
    launcher->Input("probe");
    sink->WaitFor(
        [](const kernel::View& v) { return v.Query == "probe" && v.SelectedID == "probe"; }, from);
    from = sink->Count();
    launcher->Key({kernel::KeyEnter});
    return ViewsBefore(from);
  }

  std::shared_ptr<Source> source;
  std::shared_ptr<ports::RecordingDesktop> desktop = std::make_shared<ports::RecordingDesktop>();
  std::mutex armedMu;
  kernel::Invocation armed;
};

TEST_F(ContactsLauncher, OpenLinks) {
  Begin(std::make_shared<FakeSource>());
  // Nothing left to dial or write to: nothing happens, the panel stays.
  for (auto [cmd, arg] : {std::pair{"qev.contacts.call", "ext. -"},
                          {"qev.contacts.message", ""},
                          {"qev.contacts.email", ""}}) {
    Run(inv(cmd, arg));
  }
  EXPECT_TRUE(desktop->Calls().empty());
  EXPECT_TRUE(panel->Visible());

  struct Case {
    std::string command, arg, link;
  } cases[] = {
      {"qev.contacts.call", "+1 (555) 010-2030", "tel:+15550102030"},
      {"qev.contacts.message", " 555 01 ", "sms:55501"},
      {"qev.contacts.email", "ann@example.com", "mailto:ann@example.com"},
      {"qev.contacts.email", "o'neil+news@example.com", "mailto:o'neil+news@example.com"},
      // An address cannot add headers or attachments to the message.
      {"qev.contacts.email", "a@x.org?attach=/etc/passwd#",
       "mailto:a@x.org%3Fattach=%2Fetc%2Fpasswd%23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    Run(inv(c.command, c.arg));
    EXPECT_FALSE(panel->Visible());
    ASSERT_FALSE(desktop->Calls().empty());
    EXPECT_EQ(desktop->Calls().back(), (ports::DesktopCall{"OpenLink", {c.link}}));
  }

  Run(inv("qev.contacts.openApp"));
  EXPECT_FALSE(panel->Visible());
  EXPECT_EQ(desktop->Calls().back(), (ports::DesktopCall{"OpenDefaultApp", {"Contacts"}}));
  EXPECT_EQ(desktop->Calls().size(), std::size(cases) + 1);
}

TEST_F(ContactsLauncher, Copies) {
  Begin(std::make_shared<FakeSource>());
  for (const char* cmd :
       {"qev.contacts.copyName", "qev.contacts.copyEmail", "qev.contacts.copyPhone"}) {
    SCOPED_TRACE(cmd);
    auto views = Run(inv(cmd, std::string("value of ") + cmd));
    EXPECT_EQ(clipboard->Read()->Text, std::string("value of ") + cmd);
    for (const auto& v : views) EXPECT_FALSE(v.Toast);
    EXPECT_TRUE(panel->Visible());
  }
  EXPECT_TRUE(desktop->Calls().empty());
}

TEST_F(ContactsLauncher, RequestAccess) {
  const ports::DesktopCall privacy{"OpenSettings", {"PrivacyContacts"}};
  auto src = std::make_shared<FakeSource>(false);
  Begin(src);

  src->SetGrant(true);
  auto views = Run(inv("qev.contacts.requestAccess"));
  EXPECT_EQ(src->Requests(), 1);
  EXPECT_TRUE(desktop->Calls().empty());
  bool refreshed = false;
  for (const auto& v : views) refreshed |= v.Searching && v.Query == "probe";
  EXPECT_TRUE(refreshed);

  src->SetGrant(false);
  Run(inv("qev.contacts.requestAccess"));
  EXPECT_EQ(src->Requests(), 2);
  EXPECT_EQ(desktop->Calls(), Calls{privacy});
  EXPECT_TRUE(panel->Visible());
}

TEST_F(ContactsLauncher, RequestAccessWithoutSource) {
  Begin(nullptr);
  Run(inv("qev.contacts.requestAccess"));
  EXPECT_EQ(desktop->Calls(), (Calls{{"OpenSettings", {"PrivacyContacts"}}}));
}

}  // namespace
}  // namespace qev::contrib::contacts
