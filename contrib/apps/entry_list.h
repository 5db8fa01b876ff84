#pragma once

// A catalog's current list, for the catalogs that implement Catalog: readers take the list
// whole, a warm-up replaces it whole, so a reader sees either the old list or the complete new
// one.

#include <memory>
#include <shared_mutex>
#include <vector>

#include "contrib/apps/apps.h"

namespace qev::contrib::apps {

class EntryList {
 public:
  Entries Get() const;
  void Set(std::vector<Entry> entries);

 private:
  mutable std::shared_mutex mu_;
  Entries entries_ = std::make_shared<const std::vector<Entry>>();
};

}  // namespace qev::contrib::apps
