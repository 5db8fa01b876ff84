#include "kernel/launcher.h"

#include <algorithm>
#include <chrono>

#include "kernel/clock.h"

namespace qev::kernel {

using namespace std::chrono_literals;

// ---- queues ----

bool Launcher::queues::postMsg(msg m, std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (!msgRoom_.wait(lock, stop, [&] { return msgs_.size() < queueCapacity; })) return false;
  msgs_.push_back(std::move(m));
  ready_.notify_one();
  return true;
}

bool Launcher::queues::postPub(pub p, std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (!pubRoom_.wait(lock, stop, [&] { return pubs_.size() < queueCapacity; })) return false;
  pubs_.push_back(std::move(p));
  ready_.notify_one();
  return true;
}

std::optional<std::variant<Launcher::msg, Launcher::pub>> Launcher::queues::next(
    std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (!ready_.wait(lock, stop, [&] { return !msgs_.empty() || !pubs_.empty(); })) {
    return std::nullopt;
  }
  // When both are ready, alternate so that neither queue starves the other.
  bool takePub = !pubs_.empty() && (msgs_.empty() || preferPub_);
  preferPub_ = !takePub;
  if (takePub) {
    pub p = std::move(pubs_.front());
    pubs_.pop_front();
    pubRoom_.notify_one();
    return std::variant<msg, pub>(std::move(p));
  }
  msg m = std::move(msgs_.front());
  msgs_.pop_front();
  msgRoom_.notify_one();
  return std::variant<msg, pub>(std::move(m));
}

// ---- construction ----

Launcher::Launcher(ports::Host h, std::shared_ptr<ports::Panel> p, std::shared_ptr<ViewSink> sink)
    : host(std::move(h)), panel(std::move(p)), ui(std::move(sink)) {
  std::tie(root, stopAll) = Context().WithCancel();
}

std::unique_ptr<Launcher> Launcher::New(ports::Host host, std::shared_ptr<ports::Panel> panel,
                                        std::shared_ptr<ViewSink> sink) {
  // Searches and pastes both time themselves; without a clock of the host's they use the
  // system's.
  if (!host.Clock) host.Clock = std::make_shared<RealClock>();
  return std::unique_ptr<Launcher>(
      new Launcher(std::move(host), std::move(panel), std::move(sink)));
}

Launcher::~Launcher() {
  stopAll();
  tasks.Wait();  // the loop first: it is what starts search jobs
  jobs.Wait();
}

void Launcher::AddProvider(std::shared_ptr<Provider> p) {
  providers.push_back(std::move(p));
}

void Launcher::AddCommand(std::shared_ptr<Command> c) {
  CommandID id = c->ID();
  commands[id] = std::move(c);
}

void Launcher::MustWarm(WarmFunc f) {
  warms.push_back(std::move(f));
}

void Launcher::Background(ServiceFunc f) {
  services.push_back(std::move(f));
}

Status Launcher::Start(const Context& ctx) {
  // Everything started from here on derives from ctx and also ends with this launcher.
  std::tie(root, stopAll) = ctx.WithCancel();
  for (auto& warm : warms) {
    if (auto st = warm(root); !st) return st;
  }
  tasks.Go([this, ctx = root] { loop(ctx); });
  for (auto& service : services) {
    tasks.Go([service, ctx = root] { service(ctx); });
  }
  return Ok();
}

// ---- posting ----

bool Launcher::onLoop() const {
  return loopThread.load() == std::this_thread::get_id();
}

void Launcher::post(msg m) {
  // A command running on the loop must not wait for room in the loop's own queue.
  if (onLoop()) {
    local_.push_back(std::move(m));
    return;
  }
  q_.postMsg(std::move(m), root.Token());
}

void Launcher::Input(std::string text) {
  post(msg{.kind = msgInput, .raw = std::move(text)});
}
void Launcher::Key(kernel::Key k) {
  post(msg{.kind = msgKey, .key = k});
}
void Launcher::RunAction(std::string rowID, std::string actionID,
                         std::optional<std::map<std::string, std::string>> fields) {
  post(msg{.kind = msgAction,
           .rowID = std::move(rowID),
           .actionID = std::move(actionID),
           .fields = std::move(fields)});
}
void Launcher::Show() {
  post(msg{.kind = msgShow});
}
void Launcher::Hide() {
  post(msg{.kind = msgHide});
}
void Launcher::Toggle() {
  post(msg{.kind = msgToggle});
}

Status Launcher::PasteToFrontmost(ports::Paste p) {
  auto reply = std::make_shared<Chan<Status>>(1);
  if (!q_.postMsg(msg{.kind = msgPaste, .paste = std::move(p), .err = reply}, root.Token())) {
    return Fail("launcher stopped");
  }
  auto outcome = reply->Recv(root.Token());
  if (!outcome) return Fail("launcher stopped");
  return *outcome;
}

bool Launcher::InMode() {
  std::lock_guard lock(mu);
  return mode != nullptr;
}

std::string Launcher::querySnapshot() {
  std::lock_guard lock(mu);
  return query;
}

void Exec::Hide() {
  l_.post(Launcher::msg{.kind = Launcher::msgHide});
}

void Exec::Toast(std::string text) {
  l_.post(Launcher::msg{.kind = Launcher::msgToast, .toast = {.Text = std::move(text)}});
}

void Exec::ErrorToast(std::string text) {
  l_.post(Launcher::msg{.kind = Launcher::msgToast,
                        .toast = {.Text = std::move(text), .Kind = kernel::ToastError}});
}

void Exec::Refresh() {
  l_.post(Launcher::msg{.kind = Launcher::msgInput, .raw = l_.querySnapshot()});
}

void Exec::PasteToFrontmost(ports::Paste p) {
  l_.startPaste(std::move(p), nullptr);
}

// ---- the loop ----

void Launcher::loop(Context ctx) {
  loopThread.store(std::this_thread::get_id());
  for (;;) {
    while (!local_.empty()) {
      msg m = std::move(local_.front());
      local_.pop_front();
      handle(std::move(m));
    }
    auto next = q_.next(ctx.Token());
    if (!next) return;
    if (auto* m = std::get_if<msg>(&*next)) {
      handle(std::move(*m));
    } else {
      applyPub(std::move(std::get<pub>(*next)));
    }
  }
}

void Launcher::handle(msg m) {
  switch (m.kind) {
    case msgInput: {
      std::lock_guard lock(mu);
      query = std::move(m.raw);
    }
      startSearch();
      break;
    case msgKey:
      handleKey(m.key.Code);
      break;
    case msgShow:
      resetLocked();
      if (!panel->Caps().NonActivating && host.Frontmost) host.Frontmost->Capture();
      panel->Show();
      break;
    case msgHide:
      resetLocked();
      panel->Hide();
      break;
    case msgToggle:
      handle(msg{.kind = panel->Visible() ? msgHide : msgShow});
      break;
    case msgToast:
      flashToast(std::move(m.toast));
      break;
    case msgPaste:
      startPaste(std::move(m.paste), std::move(m.err));
      break;
    case msgAction:
      runAction(m.rowID, m.actionID, m.fields);
      break;
  }
}

void Launcher::handleKey(int code) {
  switch (code) {
    case KeyEnter:
      activate();
      break;
    case KeyEscape:
      if (mode) {
        {
          std::lock_guard lock(mu);
          mode.reset();
          chosen = false;
          query.clear();
        }
        startSearch();
      } else {
        resetLocked();
        panel->Hide();
      }
      break;
    case KeyUp:
      moveSel(-1);
      break;
    case KeyDown:
      moveSel(+1);
      break;
    default:
      break;
  }
}

void Launcher::moveSel(int delta) {
  if (last.Rows.empty()) return;
  int index = 0;
  for (std::size_t i = 0; i < last.Rows.size(); ++i) {
    if (last.Rows[i].ID == selectedID) {
      index = static_cast<int>(i);
      break;
    }
  }
  index = std::clamp(index + delta, 0, static_cast<int>(last.Rows.size()) - 1);
  selectedID = last.Rows[static_cast<std::size_t>(index)].ID;
  last.SelectedID = selectedID;
  chosen = true;
  emit();
}

void Launcher::activate() {
  auto row = std::find_if(last.Rows.begin(), last.Rows.end(),
                          [&](const Row& r) { return r.ID == selectedID; });
  if (row != last.Rows.end()) activate(*row);
}

void Launcher::activate(const Row& row) {
  if (row.EntersMode) {
    {
      std::lock_guard lock(mu);
      mode = row.EntersMode;
      chosen = false;
      query.clear();
    }
    startSearch();
    return;
  }
  // A row without a command of its own stands for its first action.
  if (row.Default.ID.empty() && !row.Actions.empty()) {
    runAction(row, row.Actions.front(), std::nullopt);
    return;
  }
  auto cmd = commands.find(row.Default.ID);
  if (cmd == commands.end()) return;
  Exec e(row.Default.Arg, *this);
  (void)cmd->second->Execute(e);  // commands report their own failures with a toast
}

void Launcher::runAction(const std::string& rowID, const std::string& actionID,
                         const std::optional<std::map<std::string, std::string>>& fields) {
  auto row =
      std::find_if(last.Rows.begin(), last.Rows.end(), [&](const Row& r) { return r.ID == rowID; });
  if (row == last.Rows.end()) return;
  if (actionID.empty()) {
    activate(*row);
    return;
  }
  auto found = std::find_if(row->Actions.begin(), row->Actions.end(),
                            [&](const Action& a) { return a.ID == actionID; });
  if (found == row->Actions.end()) return;
  // Copies: a command that pastes resets the View the row belongs to.
  runAction(Row(*row), Action(*found), fields);
}

void Launcher::runAction(const Row& row, const Action& action,
                         const std::optional<std::map<std::string, std::string>>& fields) {
  auto cmd = commands.find(action.Invocation.ID);
  if (cmd == commands.end()) return;
  Arg arg = action.Invocation.Arg;
  if (!action.Form.empty()) {
    // Not filled in yet: the page asks first.
    if (!fields) return;
    std::map<std::string, std::string> filled;
    for (const auto& f : action.Form) {
      auto given = fields->find(f.Key);
      filled[f.Key] = given == fields->end() ? f.Value : given->second;
    }
    arg = WithFields(std::move(arg), std::move(filled));
  }
  const bool stay = action.KeepOpen || row.StaysInMode;
  Exec e(std::move(arg), *this);
  // A command that fails reports it with a toast of its own, and the panel stays to show it.
  if (!cmd->second->Execute(e)) return;
  // After whatever the command posted itself; a command that hides needs no second hide.
  if (!stay) {
    if (std::ranges::none_of(local_, [](const msg& m) { return m.kind == msgHide; })) {
      post(msg{.kind = msgHide});
    }
  } else if (!action.Toast.empty()) {
    post(msg{.kind = msgToast, .toast = {.Text = action.Toast}});
  }
}

void Launcher::resetLocked() {
  if (cancel) {
    cancel();
    cancel = nullptr;
  }
  ++gen;
  searching = false;
  {
    std::lock_guard lock(mu);
    query.clear();
    mode.reset();
  }
  selectedID.clear();
  chosen = false;
  last = View{.Generation = gen};
  emit();
}

void Launcher::flashToast(kernel::Toast t) {
  last.Toast = std::move(t);
  emit();
}

void Launcher::startPaste(ports::Paste p, std::shared_ptr<Chan<Status>> reply) {
  resetLocked();
  panel->Hide();
  jobs.Go([this, p = std::move(p), reply = std::move(reply), ctx = root] {
    // The application in front needs a moment to take focus back once the panel is gone.
    if (!host.Clock->After(80ms)->Recv(ctx.Token())) return;
    if (host.Frontmost) host.Frontmost->Restore();
    Status outcome = Ok();
    if (host.Clipboard) outcome = host.Clipboard->Write(p);
    if (host.Frontmost) host.Frontmost->SynthesizePaste();
    if (reply) reply->TrySend(std::move(outcome));
  });
}

void Launcher::emit() {
  if (ui) ui->Present(last);  // a copy: the sink may keep it
}

}  // namespace qev::kernel
