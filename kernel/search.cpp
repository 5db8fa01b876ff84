#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "kernel/launcher.h"
#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::kernel {

using namespace std::chrono_literals;

namespace {

constexpr auto holdBack = 100ms;     // slower provider groups wait this long at top level
constexpr auto publishEvery = 30ms;  // at most one partial publication per this
constexpr auto spinnerAfter = 150ms;
constexpr int holdBackRank = 3;

}  // namespace

int ExecutionRank(const std::string& providerID) {
  static const std::unordered_map<std::string, int> ranks = {
      {"qev.apps.search", 0},    {"qev.calculator", 1}, {"qev.agents", 2},    {"qev.quicklinks", 2},
      {"qev.focus", 3},          {"qev.system", 3},     {"qev.network", 3},   {"qev.windows", 3},
      {"qev.windowSwitcher", 3}, {"qev.settings", 4},   {"qev.snippets", 4},  {"qev.calendar", 4},
      {"qev.contacts", 4},       {"qev.clipboard", 4},  {"qev.processes", 4}, {"qev.reminders", 4},
      {"qev.files", 9},
  };
  auto it = ranks.find(providerID);
  return it == ranks.end() ? 5 : it->second;
}

std::vector<std::shared_ptr<Provider>> Launcher::pickProviders(const ModeRef& m) const {
  std::vector<std::shared_ptr<Provider>> picked;
  if (m) {
    for (const auto& p : providers) {
      if (p->ID() == m->OwnerProviderID) picked.push_back(p);
    }
    return picked;
  }
  struct keyed {
    int rank;
    int priority;
    std::shared_ptr<Provider> p;
  };
  std::vector<keyed> all;
  all.reserve(providers.size());
  for (const auto& p : providers) all.push_back({ExecutionRank(p->ID()), p->Priority(), p});
  std::stable_sort(all.begin(), all.end(), [](const keyed& a, const keyed& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.priority > b.priority;
  });
  for (auto& k : all) picked.push_back(std::move(k.p));
  return picked;
}

void Launcher::startSearch() {
  if (cancel) cancel();
  ++gen;
  auto [ctx, cancelSearch] = root.WithCancel();
  cancel = std::move(cancelSearch);
  searching = true;
  last.Query = query;
  last.Mode = mode;
  last.Placeholder = mode ? mode->Placeholder : std::string();
  last.Searching = true;
  last.Spinner = false;
  last.Generation = gen;
  emit();
  auto picked = pickProviders(mode);
  jobs.Go([this, ctx, g = gen] { spin(ctx, g); });
  Query q{.Raw = std::string(PrefixBytes(query, searchBytes)), .Mode = mode};
  jobs.Go([this, ctx, g = gen, q = std::move(q), picked = std::move(picked),
           sel = chosen ? selectedID : std::string()]() mutable {
    runSearch(ctx, g, std::move(q), std::move(picked), std::move(sel));
  });
}

void Launcher::runSearch(Context ctx, std::uint64_t g, Query q,
                         std::vector<std::shared_ptr<Provider>> picked, std::string prevSel) {
  // Every slot is created before any worker starts, so the collector can wait on them in order.
  const bool topLevel = !q.Mode;
  std::vector<slot> slots;
  slots.reserve(picked.size());
  for (auto& p : picked)
    slots.push_back(slot{.p = p, .ch = std::make_shared<Chan<std::vector<Result>>>(1)});

  auto ask = [this, ctx, q](const slot& s) {
    jobs.Go([ctx, q, s] {
      // The slot holds one answer, so this never blocks, even once the collector is gone.
      s.ch->TrySend(ctx.Done() ? std::vector<Result>{} : s.p->Search(ctx, q));
    });
  };
  std::vector<slot> held;
  for (const auto& s : slots) {
    if (topLevel && ExecutionRank(s.p->ID()) >= holdBackRank) {
      held.push_back(s);
    } else {
      ask(s);
    }
  }
  if (!held.empty()) {
    // One wait for the whole held-back group: a keystroke within it cancels the search before
    // any of these providers is asked, and without a worker ever being started for them.
    jobs.Go([this, ctx, held = std::move(held), ask] {
      bool expired = host.Clock->After(holdBack)->Recv(ctx.Token()).has_value();
      for (const auto& s : held) {
        if (expired && !ctx.Done()) {
          ask(s);
        } else {
          s.ch->TrySend({});
        }
      }
    });
  }

  std::vector<scored> candidates;
  bool published = false;
  bool dirty = false;
  ports::Time lastPublished{};
  for (auto& s : slots) {
    auto answer = s.ch->Recv(ctx.Token());
    if (!answer || ctx.Done()) return;
    const int priority = s.p->Priority();
    int k = 0;
    for (const Result& r : *answer) {
      double rel = relevanceOf(q.Raw, q.Mode, r);
      if (!shouldPrune(q.Raw, q.Mode, rel, r)) {
        candidates.push_back(scored{.row = project(r),
                                    .relevance = rel,
                                    .priority = priority,
                                    .index = k,
                                    .preferred = r.PreferredInitial});
      }
      ++k;
    }
    dirty = true;
    auto now = host.Clock->Now();
    if ((!candidates.empty() || published) && (!published || now - lastPublished >= publishEvery)) {
      auto [rows, sel] = mergeBag(candidates, prevSel);
      if (!q_.postPub(pub{.gen = g, .rows = std::move(rows), .sel = std::move(sel)}, ctx.Token())) {
        return;
      }
      lastPublished = now;
      published = true;
      dirty = false;
    }
  }
  if (ctx.Done()) return;
  if (dirty || !published) {
    auto [rows, sel] = mergeBag(candidates, prevSel);
    q_.postPub(pub{.gen = g, .rows = std::move(rows), .sel = std::move(sel), .done = true},
               ctx.Token());
  } else {
    q_.postPub(pub{.gen = g, .done = true}, ctx.Token());
  }
}

void Launcher::spin(Context ctx, std::uint64_t g) {
  if (!host.Clock->After(spinnerAfter)->Recv(ctx.Token())) return;
  q_.postPub(pub{.gen = g, .spinner = true}, ctx.Token());
}

void Launcher::applyPub(pub p) {
  if (p.gen != gen) return;
  if (p.spinner) {
    if (!searching) return;
    last.Spinner = true;
    emit();
    return;
  }
  if (p.done) {
    searching = false;
    last.Searching = false;
    last.Spinner = false;
    if (p.rows) {
      last.Rows = std::move(*p.rows);
      if (p.sel != selectedID) chosen = false;
      selectedID = p.sel;
      last.SelectedID = std::move(p.sel);
    }
    emit();
    return;
  }
  last.Rows = p.rows ? std::move(*p.rows) : std::vector<Row>{};
  if (p.sel != selectedID) chosen = false;
  selectedID = p.sel;
  last.SelectedID = std::move(p.sel);
  last.Searching = true;
  emit();
}

}  // namespace qev::kernel
