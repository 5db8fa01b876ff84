#include "contrib/quicklinks/store.h"

#include <algorithm>
#include <utility>

#include "contrib/common/log.h"
#include "contrib/common/store_file.h"
#include "kernel/text.h"

namespace qev::contrib::quicklinks {

using common::json;

namespace {

Expected<std::vector<Quicklink>> decode(std::string_view text) {
  auto doc = common::Parse(text);
  if (!doc) return std::unexpected(doc.error());
  std::vector<Quicklink> out;
  auto st = common::DecodeArray(*doc, [&](const json& e) -> Status {
    Quicklink l;
    auto fields = common::DecodeStringFields(e, {{"id", &l.ID},
                                                 {"name", &l.Name},
                                                 {"keyword", &l.Keyword},
                                                 {"urlTemplate", &l.URLTemplate},
                                                 {"icon", &l.Icon}});
    if (fields) out.push_back(std::move(l));
    return fields;
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

}  // namespace

bool Quicklink::RequiresArgument() const {
  return URLTemplate.find("{argument}") != std::string::npos;
}

Store::Store(std::string p) : path(std::move(p)) {}

void Store::load() {
  if (path.empty()) return;
  auto text = common::ReadFile(path);
  if (!text) {
    std::lock_guard lock(mu);
    damaged = true;
    common::Log("quicklinks: cannot read " + path + ": " + text.error().message);
    return;
  }
  if (!*text) {
    // No links yet; the file is not created.
    std::lock_guard lock(mu);
    damaged = false;
    return;
  }
  auto decoded = decode(**text);
  if (!decoded) {
    std::lock_guard lock(mu);
    damaged = true;
    common::Log("quicklinks: invalid " + path + ": " + decoded.error().message);
    return;
  }
  // Hand-edited links may lack an identifier or repeat one; without a distinct one a row
  // would open another link. The file keeps what the user wrote.
  std::vector<std::string*> ids;
  for (auto& l : *decoded) ids.push_back(&l.ID);
  common::FillMissingIDs(ids);
  std::lock_guard lock(mu);
  damaged = false;
  links = std::move(*decoded);
}

Status Store::writeLocked() {
  if (path.empty()) return Ok();
  if (damaged) return Fail(path + " could not be read and is left as it is");
  json list = json::array();
  for (const auto& l : links) {
    list.push_back(json{{"id", l.ID},
                        {"name", l.Name},
                        {"keyword", l.Keyword},
                        {"urlTemplate", l.URLTemplate},
                        {"icon", l.Icon}});
  }
  return common::WriteFileAtomic(path, common::Marshal(list, true));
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
