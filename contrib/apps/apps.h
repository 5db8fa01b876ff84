#pragma once

// Installed and running applications: matched by name with a boost for running ones and for
// exact and prefix matches, started or brought to the front through a Catalog that the desktop
// host implements.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/launcher.h"
#include "kernel/types.h"

namespace qev::contrib::apps {

// One application as a catalog reports it.
struct Entry {
  std::string ID;
  std::string Name;
  std::string Path;      // what Launch and Activate take
  std::string BundleID;  // may be empty
  // What the application is ("Web Browser"), in the user's language; may be empty.
  std::string Description;
  kernel::Icon Icon;
  bool operator==(const Entry&) const = default;
};

// A list the caller may keep and walk while the catalog changes: catalogs never modify a list
// once handed out, they replace it. Null means empty.
using Entries = std::shared_ptr<const std::vector<Entry>>;

// How the desktop host finds and starts applications. Installed and Running are called from
// search tasks while Warm or another call may run on another task.
class Catalog {
 public:
  virtual ~Catalog() = default;
  virtual Status Activate(const std::string& path) = 0;
  virtual Entries Installed() = 0;
  virtual Status Launch(const std::string& path) = 0;
  virtual Entries Running() = 0;
  virtual Status Warm(const kernel::Context& ctx) = 0;
};

// Adds the catalog's warm-up (when a catalog is given), the provider and the launch and
// activate commands. catalog may be absent: the provider then answers nothing and the commands
// do nothing.
void Register(kernel::Launcher& launcher, std::shared_ptr<Catalog> catalog);

// ---- internal to the module ----

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Catalog> catalog) : catalog(std::move(catalog)) {}
  std::string ID() const override { return "qev.apps.search"; }
  int Priority() const override { return 50; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

 private:
  std::shared_ptr<Catalog> catalog;
};

// The row for entry, or none when the trimmed query does not match it.
std::optional<kernel::Result> resultFor(std::string_view query, bool running, const Entry& e);

// A short label for where the application at path lives. separator is '\\' for the Windows
// path rules (drive letters, both slashes) and '/' otherwise; home is the user's home folder,
// empty when it is unknown.
std::string locationLabel(std::string_view path, char separator, std::string_view home);
// The same on this system, with the home folder from $HOME.
std::string locationLabel(std::string_view path);

// Lexical path cleaning and parent folder under the same rules as locationLabel.
std::string cleanPath(std::string_view path, char separator);
std::string parentDir(std::string_view path, char separator);

}  // namespace qev::contrib::apps
