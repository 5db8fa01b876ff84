#include "apps/desktop/linux/pim/contacts_source.h"

namespace qev::desktop {

bool contactsSrc::Authorized() {
  return perms && perms->State("contacts");
}

bool contactsSrc::RequestAccess(const kernel::Context&) {
  if (!perms) return false;
  perms->Request("contacts");
  return perms->State("contacts");
}

std::vector<contrib::contacts::Person> contactsSrc::Search(const kernel::Context&,
                                                           const std::string&, int) {
  return {};
}

}  // namespace qev::desktop
