#include "contrib/processes/processes.h"

#include <algorithm>
#include <charconv>

#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::processes {

namespace {

// Ends the process the argument names, at once when force is set; the panel hides once it is
// gone, and stays with the reason as a toast when it is not.
kernel::CommandFunc endProcess(std::shared_ptr<Snapshot> snapshot, bool force) {
  return [snapshot = std::move(snapshot), force](kernel::Exec& e) -> Status {
    const auto t = parseTarget(e.Arg.String());
    if (!t || !snapshot) return Ok();
    Status st = force ? snapshot->ForceTerminate(t->pid, t->started)
                      : snapshot->Terminate(t->pid, t->started);
    if (!st) {
      e.ErrorToast(st.error().message);
      return st;
    }
    e.Hide();
    return Ok();
  };
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Snapshot> snapshot) {
  launcher.AddProvider(std::make_shared<provider>(snapshot));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.processes.terminate", .Title = "Quit App", .UserActionable = true},
      endProcess(snapshot, false)));
  launcher.AddCommand(kernel::NewCommand(
      {.ID = "qev.processes.forceTerminate", .Title = "Force Quit App", .UserActionable = true},
      endProcess(snapshot, true)));
}

verbSplit splitVerb(std::string_view text) {
  const std::string folded = kernel::Lower(text);
  for (std::string verb : {"kill", "quit"}) {
    if (folded == verb) return {verb, "", true};
    // Lower-casing these verbs keeps their byte length, so the offset holds in the original.
    if (folded.starts_with(verb + " ")) {
      return {verb, kernel::TrimSpace(text.substr(verb.size() + 1)), true};
    }
  }
  return {};
}

std::vector<kernel::Result> provider::Search(const kernel::Context& ctx, const kernel::Query& q) {
  if (q.Mode || !snapshot) return {};
  const verbSplit split = splitVerb(kernel::TrimSpace(q.Raw));
  if (!split.found) return {};

  const int self = snapshot->SelfPID();
  const std::string needle = kernel::Lower(split.rest);
  struct keyed {
    std::string key;
    Proc proc;
  };
  std::vector<keyed> kept;
  for (auto& p : snapshot->List()) {
    if (p.PID == self) continue;
    if (!needle.empty() && kernel::Lower(p.Name).find(needle) == std::string::npos &&
        kernel::Lower(p.BundleID).find(needle) == std::string::npos) {
      continue;
    }
    kept.push_back({kernel::Lower(p.Name), std::move(p)});
  }
  if (ctx.Done()) return {};
  std::stable_sort(kept.begin(), kept.end(),
                   [](const keyed& a, const keyed& b) { return a.key < b.key; });

  std::vector<kernel::Result> out;
  out.reserve(kept.size());
  for (const auto& k : kept) {
    kernel::Result r = procResult(k.proc);
    if (!split.rest.empty()) {
      if (double s = kernel::Score(split.rest, k.proc.Name, k.proc.BundleID); s > 0) {
        r.Relevance = s;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string target(const Proc& p) {
  return std::to_string(p.PID) + ":" + std::to_string(p.Started);
}

std::optional<targetArg> parseTarget(std::string_view text) {
  targetArg out;
  const char* end = text.data() + text.size();
  auto [colon, ec] = std::from_chars(text.data(), end, out.pid);
  if (ec != std::errc() || colon == end || *colon != ':' || out.pid <= 0) return std::nullopt;
  auto [last, ec2] = std::from_chars(colon + 1, end, out.started);
  if (ec2 != std::errc() || last != end) return std::nullopt;
  return out;
}

kernel::Result procResult(const Proc& p) {
  const std::string pid = std::to_string(p.PID);
  const std::string arg = target(p);
  const std::string title = p.Name.empty() ? "Unknown" : p.Name;
  kernel::Icon icon{.Kind = kernel::IconTile, .Ref = "app.badge", .Tint = "gray"};
  if (!p.BundleID.empty()) {
    icon = {.Kind = kernel::IconBundle, .Ref = p.BundleID};
  } else if (!p.Path.empty()) {
    icon = {.Kind = kernel::IconFile, .Ref = p.Path};
  }
  return kernel::Result{
      .ID = "qev.processes." + pid,
      .Title = title,
      .Subtitle = "PID " + pid,
      .Icon = icon,
      .Default = {.ID = "qev.processes.terminate", .Arg = kernel::StringArg(arg)},
      .PrimaryActionTitle = "Quit",
      .Actions =
          {
              {.ID = "qev.processes.action.quit",
               .Title = "Quit",
               .Icon = "xmark.circle",
               .Invocation = {.ID = "qev.processes.terminate", .Arg = kernel::StringArg(arg)}},
              {.ID = "qev.processes.action.forceQuit",
               .Title = "Force Quit",
               .Icon = "exclamationmark.octagon",
               .Invocation = {.ID = "qev.processes.forceTerminate", .Arg = kernel::StringArg(arg)}},
          },
      .StableIdentity =
          "qev.processes.kill." + (p.BundleID.empty() ? kernel::Lower(title) : p.BundleID),
      .Relevance = 400,
  };
}

}  // namespace qev::contrib::processes
