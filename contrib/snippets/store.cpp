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

const common::Fields<Snippet> fields = {{"id", &Snippet::ID},
                                        {"name", &Snippet::Name},
                                        {"trigger", &Snippet::Trigger},
                                        {"body", &Snippet::Body}};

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
  auto loaded = common::LoadList("snippets", path, fields, &Snippet::ID);
  std::lock_guard lock(mu);
  damaged = loaded.damaged;
  if (loaded.items) snippets = std::move(*loaded.items);
}

Status Store::writeLocked() {
  if (path.empty()) return Ok();
  if (damaged) return Fail(path + " could not be read and is left as it is");
  return common::WriteList(path, snippets, fields);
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
