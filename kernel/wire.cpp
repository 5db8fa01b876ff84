#include "kernel/wire.h"

#include <nlohmann/json.hpp>

namespace qev::kernel {
namespace {

using json = nlohmann::ordered_json;

json iconJSON(const Icon& i) {
  return json{{"Kind", i.Kind}, {"Ref", i.Ref}, {"Tint", i.Tint}};
}

json toastJSON(const std::optional<Toast>& t) {
  if (!t) return nullptr;
  return json{{"Text", t->Text}, {"Kind", t->Kind}};
}

json invocationJSON(const Invocation& inv) {
  return json{{"ID", inv.ID}, {"Arg", json::object()}};
}

json formJSON(const std::vector<FormField>& form) {
  if (form.empty()) return nullptr;
  json out = json::array();
  for (const auto& f : form) {
    out.push_back(
        json{{"Key", f.Key}, {"Label", f.Label}, {"Value", f.Value}, {"Multiline", f.Multiline}});
  }
  return out;
}

json modeJSON(const ModeRef& m) {
  if (!m) return nullptr;
  json bindings = nullptr;
  if (!m->Bindings.empty()) {
    bindings = json::array();
    for (const auto& b : m->Bindings) {
      bindings.push_back(json{{"Key", json{{"Code", b.Key.Code}}}, {"CommandID", b.CommandID}});
    }
  }
  return json{{"ID", m->ID},
              {"DisplayName", m->DisplayName},
              {"Placeholder", m->Placeholder},
              {"OwnerProviderID", m->OwnerProviderID},
              {"Icon", iconJSON(m->Icon)},
              {"Bindings", std::move(bindings)},
              {"Multiline", m->Multiline}};
}

json rowJSON(const Row& r) {
  json actions = nullptr;
  if (!r.Actions.empty()) {
    actions = json::array();
    for (const auto& a : r.Actions) {
      actions.push_back(json{{"ID", a.ID},
                             {"Title", a.Title},
                             {"Icon", a.Icon},
                             {"Invocation", invocationJSON(a.Invocation)},
                             {"KeepOpen", a.KeepOpen},
                             {"Toast", a.Toast},
                             {"Form", formJSON(a.Form)}});
    }
  }
  return json{{"ID", r.ID},
              {"Title", r.Title},
              {"Subtitle", r.Subtitle},
              {"Icon", iconJSON(r.Icon)},
              {"Default", invocationJSON(r.Default)},
              {"PrimaryActionTitle", r.PrimaryActionTitle},
              {"Actions", std::move(actions)},
              {"RendererHint", r.RendererHint},
              {"EntersMode", modeJSON(r.EntersMode)},
              {"ConsumesQuery", r.ConsumesQuery},
              {"StaysInMode", r.StaysInMode},
              {"Toast", r.Toast},
              {"Details", r.Details.empty() ? json(nullptr) : json(r.Details)}};
}

}  // namespace

std::string ViewJSON(const View& v) {
  json rows = nullptr;
  if (!v.Rows.empty()) {
    rows = json::array();
    for (const auto& r : v.Rows) rows.push_back(rowJSON(r));
  }
  json j{{"Generation", v.Generation},
         {"Query", v.Query},
         {"Mode", modeJSON(v.Mode)},
         {"Rows", std::move(rows)},
         {"SelectedID", v.SelectedID},
         {"Searching", v.Searching},
         {"Spinner", v.Spinner},
         {"Toast", toastJSON(v.Toast)},
         {"Placeholder", v.Placeholder},
         {"Suggestion", v.Suggestion ? json{{"Tail", v.Suggestion->Tail}} : json(nullptr)}};
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string RowsJSON(std::span<const Row> rows) {
  json list = json::array();
  for (const auto& r : rows) list.push_back(rowJSON(r));
  return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace qev::kernel
