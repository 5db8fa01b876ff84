#pragma once

// The data server's connection, for the data-server sources of this folder.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/linux/pim/eds_records.h"
#include "kernel/context.h"
#include "kernel/error.h"

namespace qev::desktop::eds {

enum kind { kCal, kTasks, kBooks };

// The agenda cache covers at least this many days ahead.
inline constexpr int minHorizon = 14;

// The one owner of the connection: a thread with its own main context holds the registry, the
// clients and their live views; the views' change signals refresh the caches that searches
// read.
class hub {
 public:
  hub() : thread([this] { run(); }) {}
  ~hub();

  // Whether EDS answered and has a source of that kind; waits briefly while still connecting.
  bool has(kind k);

  std::vector<cal::Event> events(const kernel::Context& ctx, int days);

  // An error when the data server did not answer: the connection's thread stands still while
  // one of its calls waits on a server that stopped answering, and the agenda it holds may be
  // out of date; "no meeting" would then be a guess.
  Expected<std::optional<cal::Meeting>> nextMeeting(const kernel::Context& ctx);

  std::vector<rem::Item> tasks(const kernel::Context& ctx);

  std::vector<con::Person> people(const kernel::Context& ctx, const std::string& query, int limit);

  // Runs a change to a task on the connection's thread and waits for it and the refreshed list.
  bool write(std::function<bool()> change);

  // Adds a task to the default task list (to the first list there is when that one is not
  // connected), waiting as write does. The error says why in the user's words: no data server
  // or one that did not answer, or no task list at all.
  Status add(const std::string& title, std::optional<rem::Time> due);

  // Runs work on the connection's thread and waits for it at most limit; false when it failed
  // or did not run in time.
  bool onThread(std::function<bool()> work, std::chrono::milliseconds limit);
  // The same for work that says why it failed; none when it did not run in time.
  std::optional<Status> onThreadStatus(std::function<Status()> work,
                                       std::chrono::milliseconds limit);

  // On the connection's thread only.
  Status addTask(const std::string& title, std::optional<rem::Time> due);
  bool changeTask(const std::string& id, const std::function<bool(ICalComponent*)>& edit);
  bool removeTask(const std::string& id);

 private:
  struct signalTag {
    hub* self;
    kind k;
  };

  void post(std::function<void()> work);
  void run();
  static bool busReachable();

  // The registry reads the data server's settings, and GIO ends the process when their schema
  // is missing (a data-folder list without the system's schemas).
  static bool settingsInstalled();

  void connect();
  void connectAll();
  void sourcesChanged();

  // Signals first: nothing may reach this hub from a client or view on its way out.
  void dropClients();

  void connectCals(const char* ext, ECalClientSourceType type, std::vector<calClient>& out, kind k);
  void connectBooks();
  void watch(GObject* view, kind k);

  // A backend that died takes its kind with it: its rows give way to the access row rather
  // than show data that can no longer change.
  void watchDeath(GObject* client, kind k);

  // Changes come in bursts: one refresh shortly after the first.
  void changed(kind k);

  void refreshEvents();
  void refreshTasks();
  void refreshPeople();
  calClient* taskList(const std::string& sourceUID);

  Ref<GCancellable> cancel{g_cancellable_new()};
  MainContextRef ctx{g_main_context_new()};
  GMainLoop* loop = nullptr;  // this thread's; made and freed by run()

  // Owned by the connection's thread.
  Ref<ESourceRegistry> registry;
  ICalTimezone* zone = nullptr;  // built-in zones are never freed
  std::vector<calClient> cals, taskLists;
  std::vector<bookClient> books;
  signalTag tags[3] = {{this, kCal}, {this, kTasks}, {this, kBooks}};
  bool pendingRefresh[3] = {};
  GSource* reconnectTimer = nullptr;

  // Shared with the searches, under mu.
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable_any cvAny;
  bool stopping = false;
  bool connected = false;
  bool present[3] = {};
  int horizon = minHorizon;
  int builtDays = 0;
  bool eventsReady = false, tasksReady = false, peopleReady = false;
  std::vector<cal::Event> agenda;
  std::vector<rem::Item> openTasks;
  std::vector<PersonEntry> book;

  std::thread thread;  // last: starts once everything above exists
};

}  // namespace qev::desktop::eds
