#pragma once

// The desktop's reminders store: access follows the permissions service's "reminders" state,
// and it holds no reminders, so the provider shows its not-authorized rows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contrib/reminders/reminders.h"
#include "ports/host.h"

namespace qev::desktop {

class remindersSrc final : public contrib::reminders::Source {
 public:
  // perms may be absent: never authorized then.
  explicit remindersSrc(std::shared_ptr<ports::Permissions> perms) : perms_(std::move(perms)) {}

  // Fails: there is no task list to add to.
  Status Add(const std::string& title, std::optional<contrib::reminders::Time> due) override;
  bool Authorized() override;
  bool Complete(const std::string& id) override;
  bool Delete(const std::string& id) override;
  std::vector<contrib::reminders::Item> Incomplete(const kernel::Context& ctx) override;
  bool RequestAccess(const kernel::Context& ctx) override;
  bool SetDue(const std::string& id, std::optional<contrib::reminders::Time> due) override;

 private:
  const std::shared_ptr<ports::Permissions> perms_;
};

}  // namespace qev::desktop
