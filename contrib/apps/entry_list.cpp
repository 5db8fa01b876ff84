#include "contrib/apps/entry_list.h"

#include <mutex>

namespace qev::contrib::apps {

Entries EntryList::Get() const {
  std::shared_lock lock(mu_);
  return entries_;
}

void EntryList::Set(std::vector<Entry> entries) {
  auto list = std::make_shared<const std::vector<Entry>>(std::move(entries));
  std::unique_lock lock(mu_);
  entries_ = std::move(list);
}

}  // namespace qev::contrib::apps
