#pragma once

// The desktop's address book: it asks the permissions service for "contacts" and finds nobody
// yet.

#include <memory>

#include "contrib/contacts/contacts.h"
#include "ports/host.h"

namespace qev::desktop {

class contactsSrc final : public contrib::contacts::Source {
 public:
  explicit contactsSrc(std::shared_ptr<ports::Permissions> perms) : perms(std::move(perms)) {}
  bool Authorized() override;
  bool RequestAccess(const kernel::Context& ctx) override;
  std::vector<contrib::contacts::Person> Search(const kernel::Context& ctx,
                                                const std::string& query, int limit) override;

 private:
  std::shared_ptr<ports::Permissions> perms;  // may be absent
};

}  // namespace qev::desktop
