// The desktop-data sources against a real data server. Those cases write to the default task
// list, so they run only when QEV_EDS_TEST_BUS is set, on a private bus with a private home, as
// scripts/eds_unit_test.sh runs them; the case without a server runs anywhere.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libebook/libebook.h>
#include <libecal/libecal.h>

#include "apps/desktop/linux/glib_ptr.h"
#include "apps/desktop/linux/pim/eds.h"

namespace qev::desktop {
namespace {

bool listed(const std::vector<contrib::reminders::Item>& items, const std::string& title) {
  return std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.Title == title; });
}

const contrib::reminders::Item* find(const std::vector<contrib::reminders::Item>& items,
                                     const std::string& title) {
  for (const auto& i : items)
    if (i.Title == title) return &i;
  return nullptr;
}

TEST(EdsSource, TasksAddedCompletedRedatedAndDeleted) {
  if (!std::getenv("QEV_EDS_TEST_BUS")) GTEST_SKIP() << "needs a private data server";
  DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  kernel::Context ctx;
  const auto due = std::chrono::system_clock::from_time_t(1'900'000'000);

  // A change waits for the connection, so no polling is needed.
  ASSERT_TRUE(pim.Reminders->Add("first task", due));
  ASSERT_TRUE(pim.Reminders->Add("second task", std::nullopt));
  EXPECT_TRUE(pim.Reminders->Authorized());
  auto items = pim.Reminders->Incomplete(ctx);
  const auto* first = find(items, "first task");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Due, due);
  ASSERT_TRUE(listed(items, "second task"));
  const std::string firstID = first->ID;
  const std::string secondID = find(items, "second task")->ID;

  ASSERT_TRUE(pim.Reminders->Complete(firstID));
  EXPECT_FALSE(listed(pim.Reminders->Incomplete(ctx), "first task"));

  ASSERT_TRUE(pim.Reminders->SetDue(secondID, due + std::chrono::hours(1)));
  items = pim.Reminders->Incomplete(ctx);
  ASSERT_NE(find(items, "second task"), nullptr);
  EXPECT_EQ(find(items, "second task")->Due, due + std::chrono::hours(1));
  ASSERT_TRUE(pim.Reminders->SetDue(secondID, std::nullopt));
  EXPECT_EQ(find(pim.Reminders->Incomplete(ctx), "second task")->Due, std::nullopt);

  ASSERT_TRUE(pim.Reminders->Delete(secondID));
  EXPECT_FALSE(listed(pim.Reminders->Incomplete(ctx), "second task"));
  // Unknown ids fail rather than claim success.
  EXPECT_FALSE(pim.Reminders->Complete(secondID));
  EXPECT_FALSE(pim.Reminders->Delete("no list\nno task"));
}

std::string utc(time_t t) {
  char buf[32];
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Fills the built-in calendar and address book through the libraries.
void fill(time_t now) {
  GErrorSlot err;
  Ref<ESourceRegistry> reg(e_source_registry_new_sync(nullptr, err.Out()));
  ASSERT_NE(reg, nullptr) << err.Text();
  Ref<ESource> src(e_source_registry_ref_builtin_calendar(reg.get()));
  Ref<ECalClient> cal(reinterpret_cast<ECalClient*>(e_cal_client_connect_sync(
      src.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), nullptr, err.Out())));
  ASSERT_NE(cal, nullptr) << err.Text();
  // The link of the later event is in its description, past an address that is no link; the
  // earlier one has its link in a conference property.
  const std::string events[] = {
      "BEGIN:VEVENT\nUID:t-1\nSUMMARY:Later call\nDTSTART:" + utc(now + 7200) +
          "\nDTEND:" + utc(now + 9000) +
          "\nDESCRIPTION:Dial ftp://x.example or join https://call.example.net/r/9.\nEND:VEVENT\n",
      "BEGIN:VEVENT\nUID:t-2\nSUMMARY:Soon call\nDTSTART:" + utc(now + 3600) +
          "\nDTEND:" + utc(now + 5400) +
          "\nCONFERENCE;VALUE=URI:https://video.example.org/j/42\nLOCATION:Room 1\nEND:VEVENT\n",
  };
  for (const auto& ics : events) {
    Ref<ICalComponent> comp(i_cal_component_new_from_string(ics.c_str()));
    ASSERT_NE(comp, nullptr);
    ASSERT_TRUE(e_cal_client_create_object_sync(cal.get(), comp.get(), E_CAL_OPERATION_FLAG_NONE,
                                                nullptr, nullptr, err.Out()))
        << err.Text();
  }
  cal.reset();
  src.reset(e_source_registry_ref_builtin_address_book(reg.get()));
  Ref<EBookClient> book(reinterpret_cast<EBookClient*>(
      e_book_client_connect_sync(src.get(), static_cast<guint32>(-1), nullptr, err.Out())));
  src.reset();
  ASSERT_NE(book, nullptr) << err.Text();
  // A name that would break a query spliced into the server's query language.
  Ref<EContact> c(e_contact_new_from_vcard(
      "BEGIN:VCARD\nVERSION:3.0\nFN:Quote \"Q\" (Person)\nEMAIL:q@example.com\nTEL:+1 555 "
      "0199\n"
      "END:VCARD"));
  ASSERT_TRUE(e_book_client_add_contact_sync(book.get(), c.get(), E_BOOK_OPERATION_FLAG_NONE,
                                             nullptr, nullptr, err.Out()))
      << err.Text();
}

TEST(EdsSource, AgendaMeetingAndPeople) {
  if (!std::getenv("QEV_EDS_TEST_BUS")) GTEST_SKIP() << "needs a private data server";
  const time_t now = std::time(nullptr);
  fill(now);
  if (HasFatalFailure()) return;
  DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  kernel::Context ctx;
  // The first answers may come before the caches are filled; a change to a task waits for the
  // connection, so the caches are filled once it returns.
  ASSERT_TRUE(pim.Reminders->Add("sync point", std::nullopt));
  ASSERT_TRUE(pim.Calendar->Authorized());
  ASSERT_TRUE(pim.Contacts->Authorized());

  auto events = pim.Calendar->EventsForward(ctx, 7);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Title, "Soon call");
  EXPECT_EQ(events[0].MeetingURL, "https://video.example.org/j/42");
  EXPECT_EQ(events[0].Location, "Room 1");
  EXPECT_EQ(events[0].Start, std::chrono::system_clock::from_time_t(now + 3600));
  EXPECT_EQ(events[1].MeetingURL, "https://call.example.net/r/9");
  auto meeting = pim.Calendar->NextMeeting(ctx);
  ASSERT_TRUE(meeting.has_value()) << meeting.error().message;
  ASSERT_TRUE(meeting->has_value());
  EXPECT_EQ((*meeting)->Title, "Soon call");

  for (const char* q : {"quote \"q", "(person)", "q@example", "5550199"}) {
    auto people = pim.Contacts->Search(ctx, q, 8);
    ASSERT_EQ(people.size(), 1u) << q;
    EXPECT_EQ(people[0].Email, "q@example.com");
  }
  EXPECT_TRUE(pim.Contacts->Search(ctx, "nobody", 8).empty());
}

std::string fileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The calendar and task factories of this test's own data server (their environment carries
// the test's home), not those of any other session.
std::vector<pid_t> ourCalendarFactories() {
  const std::string home = std::string("HOME=") + std::getenv("HOME");
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fileText(entry.path() / "cmdline").find("evolution-calendar-factory") ==
        std::string::npos) {
      continue;
    }
    std::string env = fileText(entry.path() / "environ");
    std::replace(env.begin(), env.end(), '\0', '\n');
    if (("\n" + env + "\n").find("\n" + home + "\n") == std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

// A data server that stops answering mid-run: its silence is said, never shown as "no meeting",
// and answers come back once it does.
TEST(EdsSource, AServerThatStopsAnsweringIsSaidSo) {
  if (!std::getenv("QEV_EDS_TEST_BUS")) GTEST_SKIP() << "needs a private data server";
  DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  kernel::Context ctx;
  ASSERT_TRUE(pim.Reminders->Add("before the freeze", std::nullopt));
  ASSERT_TRUE(pim.Calendar->NextMeeting(ctx).has_value());

  const std::vector<pid_t> factories = ourCalendarFactories();
  ASSERT_FALSE(factories.empty());
  struct thaw {
    const std::vector<pid_t>& pids;
    ~thaw() {
      for (pid_t p : pids) ::kill(p, SIGCONT);
    }
  } guard{factories};
  for (pid_t p : factories) ASSERT_EQ(::kill(p, SIGSTOP), 0);

  // The change waits on the frozen server, and so does the connection.
  auto frozen = pim.Reminders->Add("while frozen", std::nullopt);
  ASSERT_FALSE(frozen);
  EXPECT_EQ(frozen.error().message, "The task list is not reachable");
  auto meeting = pim.Calendar->NextMeeting(ctx);
  ASSERT_FALSE(meeting.has_value());
  EXPECT_NE(meeting.error().message.find("did not answer"), std::string::npos);

  for (pid_t p : factories) ::kill(p, SIGCONT);
  // A change waits for the connection: once it is through, the calendar answers again.
  ASSERT_TRUE(pim.Reminders->Add("after the freeze", std::nullopt));
  EXPECT_TRUE(pim.Calendar->NextMeeting(ctx).has_value());
}

// Counts what GLib logs as critical or worse while it lives, from any thread.
class CriticalCount {
 public:
  CriticalCount() { g_log_set_default_handler(count, this); }
  ~CriticalCount() { g_log_set_default_handler(g_log_default_handler, nullptr); }
  int Get() const { return n_.load(); }

 private:
  static void count(const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer self) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++static_cast<CriticalCount*>(self)->n_;
    g_log_default_handler(domain, level, text, nullptr);
  }
  std::atomic<int> n_{0};
};

// With every task list switched off, an add says there is none to add to.
TEST(EdsSource, AddingWithoutATaskListSaysSo) {
  if (!std::getenv("QEV_EDS_TEST_BUS")) GTEST_SKIP() << "needs a private data server";
  GErrorSlot err;
  Ref<ESourceRegistry> reg(e_source_registry_new_sync(nullptr, err.Out()));
  ASSERT_NE(reg, nullptr) << err.Text();
  GList* lists = e_source_registry_list_enabled(reg.get(), E_SOURCE_EXTENSION_TASK_LIST);
  std::vector<Ref<ESource>> off;
  for (GList* l = lists; l; l = l->next) {
    off.emplace_back(static_cast<ESource*>(g_object_ref(l->data)));
  }
  g_list_free_full(lists, g_object_unref);
  ASSERT_FALSE(off.empty());
  auto enable = [&](gboolean on) {
    for (auto& source : off) {
      e_source_set_enabled(source.get(), on);
      ASSERT_TRUE(e_source_write_sync(source.get(), nullptr, err.Out())) << err.Text();
    }
  };
  struct reenable {
    std::function<void()> fn;
    ~reenable() { fn(); }
  } guard{[&] { enable(TRUE); }};
  enable(FALSE);
  if (HasFatalFailure()) return;

  DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  auto added = pim.Reminders->Add("nowhere", std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "No task list to add to");
}

// Without a data server (no session bus to reach one), an add fails with the reason and
// nothing is asked of the libraries that would only complain.
TEST(EdsNoServer, AddingSaysTheTaskListIsNotReachable) {
  struct unset {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    unset() {
      for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(name);
        saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        ::unsetenv(name);
      }
    }
    ~unset() {
      for (const auto& [name, value] : saved) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
      }
    }
  } noBus;
  CriticalCount criticals;
  {
    DesktopPim pim = NewDesktopPim(nullptr, nullptr);
    auto added = pim.Reminders->Add("nowhere", std::nullopt);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "The task list is not reachable");
    EXPECT_FALSE(pim.Reminders->Authorized());
  }
  EXPECT_EQ(criticals.Get(), 0);
}

TEST(EdsSource, StopsWhileStillConnecting) {
  // Made and dropped at once: the connection thread is ended mid-way, with or without a bus.
  for (int i = 0; i < 3; i++) {
    DesktopPim pim = NewDesktopPim(nullptr, nullptr);
  }
  SUCCEED();
}

}  // namespace
}  // namespace qev::desktop
