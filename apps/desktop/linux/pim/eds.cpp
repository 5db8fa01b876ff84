#include "apps/desktop/linux/pim/eds.h"

#include "apps/desktop/linux/pim/eds_hub.h"

namespace qev::desktop {
namespace {

using namespace eds;

// The three kinds as permissions; every other name goes to the host's own service.
class edsPerms final : public ports::Permissions {
 public:
  edsPerms(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> other,
           std::function<void(std::string_view)> log)
      : h(std::move(h)), other(std::move(other)), log(std::move(log)) {}

  void Request(const ports::PermName& name) override {
    if (!ours(name)) {
      if (other) other->Request(name);
      return;
    }
    // Access comes from the accounts the desktop holds; its settings are where they are added.
    GText settings(g_find_program_in_path("gnome-control-center"));
    if (!settings) {
      if (log) log("eds: no online-accounts settings to open for " + name);
      return;
    }
    const gchar* argv[] = {settings.get(), "online-accounts", nullptr};
    GErrorSlot err;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                       nullptr, nullptr, err.Out())) {
      if (log) log("eds: opening online-accounts settings: " + err.Text());
    }
  }

  bool State(const ports::PermName& name) override {
    if (name == "calendar") return h->has(kCal);
    if (name == "reminders") return h->has(kTasks);
    if (name == "contacts") return h->has(kBooks);
    return other && other->State(name);
  }

 private:
  static bool ours(const ports::PermName& n) {
    return n == "calendar" || n == "reminders" || n == "contacts";
  }
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> other;
  std::function<void(std::string_view)> log;
};

class calendarEds final : public cal::Source {
 public:
  calendarEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  bool Authorized() override { return perms->State("calendar"); }
  std::vector<cal::Event> EventsForward(const kernel::Context& ctx, int days) override {
    return h->events(ctx, days);
  }
  Expected<std::optional<cal::Meeting>> NextMeeting(const kernel::Context& ctx) override {
    return h->nextMeeting(ctx);
  }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("calendar");
    return perms->State("calendar");
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

class contactsEds final : public con::Source {
 public:
  contactsEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  bool Authorized() override { return perms->State("contacts"); }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("contacts");
    return perms->State("contacts");
  }
  std::vector<con::Person> Search(const kernel::Context& ctx, const std::string& query,
                                  int limit) override {
    return h->people(ctx, query, limit);
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

class remindersEds final : public rem::Source {
 public:
  remindersEds(std::shared_ptr<hub> h, std::shared_ptr<ports::Permissions> perms)
      : h(std::move(h)), perms(std::move(perms)) {}
  Status Add(const std::string& title, std::optional<rem::Time> due) override {
    return h->add(title, due);
  }
  bool Authorized() override { return perms->State("reminders"); }
  bool Complete(const std::string& id) override {
    hub* p = h.get();
    return h->write([p, id] {
      return p->changeTask(id, [](ICalComponent* comp) {
        markCompleted(comp);
        return true;
      });
    });
  }
  bool Delete(const std::string& id) override {
    hub* p = h.get();
    return h->write([p, id] { return p->removeTask(id); });
  }
  std::vector<rem::Item> Incomplete(const kernel::Context& ctx) override { return h->tasks(ctx); }
  bool RequestAccess(const kernel::Context&) override {
    perms->Request("reminders");
    return perms->State("reminders");
  }
  bool SetDue(const std::string& id, std::optional<rem::Time> due) override {
    hub* p = h.get();
    return h->write([p, id, due] {
      return p->changeTask(id, [due](ICalComponent* comp) {
        setDue(comp, due);
        return true;
      });
    });
  }

 private:
  std::shared_ptr<hub> h;
  std::shared_ptr<ports::Permissions> perms;
};

}  // namespace

DesktopPim NewDesktopPim(std::shared_ptr<ports::Permissions> perms,
                         std::function<void(std::string_view)> log) {
  auto h = std::make_shared<hub>();
  auto p = std::make_shared<edsPerms>(h, std::move(perms), std::move(log));
  return {.Calendar = std::make_shared<calendarEds>(h, p),
          .Contacts = std::make_shared<contactsEds>(h, p),
          .Reminders = std::make_shared<remindersEds>(h, p)};
}

}  // namespace qev::desktop
