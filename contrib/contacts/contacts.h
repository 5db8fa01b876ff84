#pragma once

// The contacts provider: finds people in the address book as the user types and lets the user
// email, call or message them, or copy their details. The address book is a Source outside the
// program.

#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::contacts {

struct Person {
  std::string ID;
  std::string Name;  // a person without a name is never shown
  std::string Organization;
  std::string Email;
  std::string Phone;  // as stored
};

// The address book. Calls may come from several tasks at once; Search should return promptly
// once ctx is done.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool Authorized() = 0;
  // Asks for access; true when granted.
  virtual bool RequestAccess(const kernel::Context& ctx) = 0;
  // Up to limit people matching query, best first.
  virtual std::vector<Person> Search(const kernel::Context& ctx, const std::string& query,
                                     int limit) = 0;
};

// Adds the contacts provider and its commands. source, clipboard and desktop may each be absent;
// an absent source counts as not authorised, an absent desktop opens nothing.
void Register(kernel::Launcher& launcher, std::shared_ptr<Source> source,
              std::shared_ptr<ports::Clipboard> clipboard, std::shared_ptr<ports::Desktop> desktop);

// ---- internal to the module ----

inline constexpr int searchLimit = 8;

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Source> source,
                    std::shared_ptr<ports::Desktop> desktop = nullptr);
  std::string ID() const override { return "qev.contacts"; }
  int Priority() const override { return 37; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const kernel::ModeRef& Mode() const { return mode; }

 private:
  bool authorized() const;
  void contactRows(const kernel::Context& ctx, const std::string& query,
                   std::vector<kernel::Result>& out);

  std::shared_ptr<Source> source;
  std::shared_ptr<ports::Desktop> desktop;
  kernel::ModeRef mode;
};

kernel::Result entryResult(const kernel::ModeRef& mode);
kernel::Result accessResult();
// app is the name of the desktop's address book application.
kernel::Result personResult(const Person& person, const std::string& app);

// Every "+" and Unicode decimal digit of text, in order.
std::string digitsPhone(const std::string& text);
// An e-mail address as the recipient of a mailto: link: characters that would start header
// fields, a fragment or an escape are percent-encoded.
std::string mailtoAddress(const std::string& address);

}  // namespace qev::contrib::contacts
