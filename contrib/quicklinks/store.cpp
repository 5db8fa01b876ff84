#include "contrib/quicklinks/store.h"

#include <algorithm>
#include <utility>

#include "contrib/common/log.h"
#include "contrib/common/store_file.h"
#include "kernel/text.h"

namespace qev::contrib::quicklinks {

using common::json;

namespace {

const common::Fields<Quicklink> fields = {{"id", &Quicklink::ID},
                                          {"name", &Quicklink::Name},
                                          {"keyword", &Quicklink::Keyword},
                                          {"urlTemplate", &Quicklink::URLTemplate},
                                          {"icon", &Quicklink::Icon}};

}  // namespace

bool Quicklink::RequiresArgument() const {
  return URLTemplate.find("{argument}") != std::string::npos;
}

Store::Store(std::string p) : path(std::move(p)) {}

void Store::load() {
  if (path.empty()) return;
  auto loaded = common::LoadList("quicklinks", path, fields, &Quicklink::ID);
  std::lock_guard lock(mu);
  damaged = loaded.damaged;
  if (loaded.items) links = std::move(*loaded.items);
}

Status Store::writeLocked() {
  if (path.empty()) return Ok();
  if (damaged) return Fail(path + " could not be read and is left as it is");
  return common::WriteList(path, links, fields);
}

std::vector<Quicklink> Store::List() {
  std::lock_guard lock(mu);
  return links;
}

std::optional<Quicklink> Store::Get(const std::string& id) {
  std::lock_guard lock(mu);
  for (const auto& l : links) {
    if (l.ID == id) return l;
  }
  return std::nullopt;
}

std::optional<Quicklink> Store::KeywordMatch(const std::string& text) {
  const std::string want = kernel::Lower(kernel::TrimSpace(text));
  std::lock_guard lock(mu);
  for (const auto& l : links) {
    if (kernel::Lower(l.Keyword) == want) return l;
  }
  return std::nullopt;
}

Status Store::Add(Quicklink link) {
  std::lock_guard lock(mu);
  if (damaged) return writeLocked();
  if (link.ID.empty()) link.ID = common::NewID();
  if (link.Icon.empty()) link.Icon = "link";
  links.push_back(std::move(link));
  return writeLocked();
}

Status Store::Update(const Quicklink& link) {
  std::lock_guard lock(mu);
  auto it =
      std::find_if(links.begin(), links.end(), [&](const Quicklink& x) { return x.ID == link.ID; });
  if (it == links.end()) return Ok();
  if (damaged) return writeLocked();
  *it = link;
  return writeLocked();
}

Status Store::Delete(const std::string& id) {
  std::lock_guard lock(mu);
  if (damaged) return writeLocked();
  std::erase_if(links, [&](const Quicklink& x) { return x.ID == id; });
  return writeLocked();
}

}  // namespace qev::contrib::quicklinks
