#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kernel/chan.h"
#include "kernel/context.h"
#include "kernel/error.h"
#include "kernel/pool.h"
#include "kernel/tasks.h"
#include "kernel/types.h"
#include "ports/host.h"

namespace qev::kernel {

class Launcher;

// What a command receives: the row's argument and a way to act on the launcher.
class Exec {
 public:
  kernel::Arg Arg;

  // Hides the panel and resets the launcher once the command has returned.
  void Hide();
  // Flashes text in the view.
  void Toast(std::string text);
  // Flashes text in the view that says what the user asked for failed.
  void ErrorToast(std::string text);
  // Re-runs the search for the current query in the current mode.
  void Refresh();
  // Hides the panel and pastes p into the application that was in front.
  void PasteToFrontmost(ports::Paste p);

 private:
  friend class Launcher;
  Exec(kernel::Arg a, Launcher& l) : Arg(std::move(a)), l_(l) {}
  Launcher& l_;
};

using WarmFunc = std::function<Status(const Context&)>;
using ServiceFunc = std::function<void(const Context&)>;

// Provider rank: lower ranks are asked first; ranks 3 and above are held back 100 ms at top level.
int ExecutionRank(const std::string& providerID);

// The one owner of the panel's state. All state changes happen on the loop task; every other
// entry point posts a message. Destroying a Launcher cancels and joins everything it started.
class Launcher {
 public:
  static constexpr std::size_t queueCapacity = 64;
  // Providers see at most this much of the query. A pasted page of text stays in the field
  // whole, but no provider can do anything useful with more, and each would otherwise copy and
  // scan all of it on every keystroke.
  static constexpr std::size_t searchBytes = 4096;

  // A host without a clock gets the system clock.
  static std::unique_ptr<Launcher> New(ports::Host host, std::shared_ptr<ports::Panel> panel,
                                       std::shared_ptr<ViewSink> sink);
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // Registration, before Start and from one task.
  void AddProvider(std::shared_ptr<Provider> p);
  void AddCommand(std::shared_ptr<Command> c);
  void MustWarm(WarmFunc f);
  void Background(ServiceFunc f);

  // Runs the warm-ups in order on the caller's task; the first error is returned and nothing
  // else starts. Otherwise starts the loop and the background services.
  Status Start(const Context& ctx);

  // Callable from any task except the loop's own; each waits while the queue is full.
  void Input(std::string text);
  void Key(kernel::Key k);
  // Runs one of the actions of a row of the latest View: the action actionID of the row rowID,
  // or the row's primary action (what Enter does on it) when actionID is empty. Names that the
  // latest View does not carry do nothing. After an action succeeds, the panel shows its toast
  // if it keeps open or its row stays in the mode, and hides otherwise. An action with a form
  // runs only with the form filled in: fields holds what the user entered, by field key; keys
  // the form does not declare are dropped and the ones missing keep the form's value.
  void RunAction(std::string rowID, std::string actionID,
                 std::optional<std::map<std::string, std::string>> fields = std::nullopt);
  void Show();
  void Hide();
  void Toggle();
  // Waits for the paste and returns the clipboard write's outcome.
  Status PasteToFrontmost(ports::Paste p);

  bool InMode();

 private:
  friend class Exec;

  enum msgKind : int {
    msgInput = 0,
    msgKey = 1,
    msgShow = 2,
    msgHide = 3,
    msgToggle = 4,
    msgToast = 5,
    msgPaste = 6,
    msgAction = 7,
  };
  struct msg {
    msgKind kind = msgInput;
    std::string raw;
    kernel::Key key;
    std::string rowID, actionID;
    std::optional<std::map<std::string, std::string>> fields;
    kernel::Toast toast;
    ports::Paste paste;
    std::shared_ptr<Chan<Status>> err;
  };
  struct pub {
    std::uint64_t gen = 0;
    std::optional<std::vector<Row>> rows;  // absent in spinner and done-only publications
    std::string sel;
    bool done = false;
    bool spinner = false;
  };
  struct slot {
    std::shared_ptr<Provider> p;
    std::shared_ptr<Chan<std::vector<Result>>> ch;
  };

  // The loop's two queues, waited on together.
  class queues {
   public:
    bool postMsg(msg m, std::stop_token stop);
    bool postPub(pub p, std::stop_token stop);
    // One ready message or publication; empty when stop is requested first.
    std::optional<std::variant<msg, pub>> next(std::stop_token stop);

   private:
    std::mutex mu_;
    std::condition_variable_any ready_, msgRoom_, pubRoom_;
    std::deque<msg> msgs_;
    std::deque<pub> pubs_;
    bool preferPub_ = false;
  };

  Launcher(ports::Host host, std::shared_ptr<ports::Panel> panel, std::shared_ptr<ViewSink> sink);

  void post(msg m);
  bool onLoop() const;

  void loop(Context ctx);
  void handle(msg m);
  void handleKey(int code);
  void moveSel(int delta);
  void activate();
  void activate(const Row& row);
  void runAction(const std::string& rowID, const std::string& actionID,
                 const std::optional<std::map<std::string, std::string>>& fields);
  void runAction(const Row& row, const Action& action,
                 const std::optional<std::map<std::string, std::string>>& fields);
  void resetLocked();
  void flashToast(kernel::Toast t);
  void startPaste(ports::Paste p, std::shared_ptr<Chan<Status>> reply);
  void emit();
  std::string querySnapshot();

  // Search orchestration.
  void startSearch();
  std::vector<std::shared_ptr<Provider>> pickProviders(const ModeRef& mode) const;
  void runSearch(Context ctx, std::uint64_t gen, Query q,
                 std::vector<std::shared_ptr<Provider>> providers, std::string prevSel);
  void spin(Context ctx, std::uint64_t gen);
  void applyPub(pub p);

  ports::Host host;
  std::shared_ptr<ports::Panel> panel;
  std::shared_ptr<ViewSink> ui;
  std::vector<std::shared_ptr<Provider>> providers;
  std::map<CommandID, std::shared_ptr<Command>> commands;
  std::vector<WarmFunc> warms;
  std::vector<ServiceFunc> services;
  queues q_;
  std::deque<msg> local_;  // posted by commands from the loop itself; loop-only
  std::mutex mu;           // guards query and mode for readers on other tasks
  std::string query;
  ModeRef mode;
  std::string selectedID;
  // Whether the user moved the selection to its row: only then does it stay there while the
  // text changes; otherwise each search selects its own best row.
  bool chosen = false;
  View last;
  std::uint64_t gen = 0;
  bool searching = false;
  CancelFunc cancel;
  Context root;
  CancelFunc stopAll;  // ends root and with it every task this launcher started
  std::atomic<std::thread::id> loopThread;
  // Declared last, so they are joined first, while everything their tasks use still exists.
  Pool jobs;    // per-search and paste tasks
  Tasks tasks;  // the loop and the background services
};

}  // namespace qev::kernel
