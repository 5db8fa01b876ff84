#pragma once

// Providers whose rows come from a fixed list of actions (system actions, window layouts): an
// action is offered when the text matches its title or keywords, as a tinted tile whose row and
// identity are named after the owning provider.

#include <string>
#include <string_view>
#include <vector>

#include "kernel/score.h"
#include "kernel/text.h"
#include "kernel/types.h"

namespace qev::contrib::common {

// Action has cmd, title, subtitle, symbol, tint and keywords; owner is the provider's
// identifier ("qev.system").
template <class Action>
kernel::Result CatalogueRow(std::string_view owner, std::string_view query, const Action& a) {
  std::vector<std::string> others = a.keywords;
  others.push_back(a.subtitle);
  return kernel::Result{
      .ID = std::string(owner) + ".row." + a.cmd,
      .Title = a.title,
      .Subtitle = a.subtitle,
      .Icon = {.Kind = kernel::IconTile, .Ref = a.symbol, .Tint = a.tint},
      .Default = {.ID = a.cmd},
      .StableIdentity = std::string(owner) + "." + a.cmd,
      .Relevance = kernel::ScoreAll(query, a.title, others),
  };
}

// Nothing for an empty text or inside a mode; otherwise the matching actions in list order.
template <class Action>
std::vector<kernel::Result> SearchCatalogue(std::string_view owner, const kernel::Query& q,
                                            const std::vector<Action>& list) {
  const std::string text = kernel::TrimSpace(q.Raw);
  if (text.empty() || q.Mode) return {};
  std::vector<kernel::Result> out;
  for (const auto& a : list) {
    if (kernel::CommandMatches(text, a.title, a.keywords)) {
      out.push_back(CatalogueRow(owner, text, a));
    }
  }
  return out;
}

}  // namespace qev::contrib::common
