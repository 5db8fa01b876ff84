#include "contrib/snippets/store.h"

#include <algorithm>
#include <utility>

#include "contrib/common/log.h"
#include "contrib/common/store_file.h"

namespace qev::contrib::snippets {

using common::json;

std::vector<Snippet> defaults() {
  return {
      {common::NewID(), "Email Signature", ";sig", "Best,\nJorv"},
      {common::NewID(), "Today's Date", ";date", "{date}"},
      {common::NewID(), "Now (Date + Time)", ";now", "{date} at {time}"},
      {common::NewID(), "Random UUID", ";uuid", "{uuid}"},
      {common::NewID(), "Quote Clipboard", ";quote", "> {clipboard}"},
      {common::NewID(), "Markdown Code Fence", ";code", "```\n{clipboard}\n```"},
  };
}

namespace {

Expected<std::vector<Snippet>> decode(std::string_view text) {
  auto doc = common::Parse(text);
  if (!doc) return std::unexpected(doc.error());
  std::vector<Snippet> out;
  auto st = common::DecodeArray(*doc, [&](const json& e) -> Status {
    Snippet s;
    auto fields = common::DecodeStringFields(
        e, {{"id", &s.ID}, {"name", &s.Name}, {"trigger", &s.Trigger}, {"body", &s.Body}});
    if (fields) out.push_back(std::move(s));
    return fields;
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace

Store::Store(std::string p) : path(std::move(p)) {
  if (!path.empty() && !common::Missing(path)) {
    load();
    return;
  }
  std::lock_guard lock(mu);
  snippets = defaults();
  if (auto s = writeLocked(); !s) common::Log("snippets: " + s.error().message);
}

std::shared_ptr<Store> NewStore(std::string path) {
  return std::make_shared<Store>(std::move(path));
}

void Store::load() {
  if (path.empty()) return;
  auto text = common::ReadFile(path);
  if (!text) {
    std::lock_guard lock(mu);
    damaged = true;
    common::Log("snippets: cannot read " + path + ": " + text.error().message);
    return;
  }
  if (!*text) {
    // Gone since it was looked at: nothing of the user's to protect.
    std::lock_guard lock(mu);
    damaged = false;
    return;
  }
  auto decoded = decode(**text);
  if (!decoded) {
    std::lock_guard lock(mu);
    damaged = true;
    common::Log("snippets: invalid " + path + ": " + decoded.error().message);
    return;
  }
  // Hand-edited entries may lack an identifier or repeat one; without a distinct one a row
  // would paste another snippet. The file keeps what the user wrote.
  std::vector<std::string*> ids;
  for (auto& s : *decoded) ids.push_back(&s.ID);
  common::FillMissingIDs(ids);
  std::lock_guard lock(mu);
  damaged = false;
  snippets = std::move(*decoded);
}

Status Store::writeLocked() {
  if (path.empty()) return Ok();
  if (damaged) return Fail(path + " could not be read and is left as it is");
  json list = json::array();
  for (const auto& s : snippets) {
    list.push_back(json{{"id", s.ID}, {"name", s.Name}, {"trigger", s.Trigger}, {"body", s.Body}});
  }
  return common::WriteFileAtomic(path, common::Marshal(list, true));
}

std::vector<Snippet> Store::List() {
  std::lock_guard lock(mu);
  return snippets;
}

std::optional<Snippet> Store::Get(const std::string& id) {
  std::lock_guard lock(mu);
  for (const auto& s : snippets) {
    if (s.ID == id) return s;
  }
  return std::nullopt;
}

Status Store::Add(Snippet s) {
  std::lock_guard lock(mu);
  if (damaged) return writeLocked();
  if (s.ID.empty()) s.ID = common::NewID();
  snippets.push_back(std::move(s));
  return writeLocked();
}

Status Store::Update(const Snippet& s) {
  std::lock_guard lock(mu);
  auto it = std::find_if(snippets.begin(), snippets.end(),
                         [&](const Snippet& x) { return x.ID == s.ID; });
  if (it == snippets.end()) return Ok();
  if (damaged) return writeLocked();
  *it = s;
  return writeLocked();
}

Status Store::Delete(const std::string& id) {
  std::lock_guard lock(mu);
  if (damaged) return writeLocked();
  std::erase_if(snippets, [&](const Snippet& x) { return x.ID == id; });
  return writeLocked();
}

}  // namespace qev::contrib::snippets
