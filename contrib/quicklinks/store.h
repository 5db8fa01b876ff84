#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace qev::contrib::quicklinks {

// A named address template opened by keyword.
struct Quicklink {
  std::string ID;
  std::string Name;
  std::string Keyword;      // compared without regard to letter case
  std::string URLTemplate;  // may hold "{argument}" and the other tokens
  std::string Icon;         // glyph of the row's tile; empty means "link"

  bool RequiresArgument() const;
  bool operator==(const Quicklink&) const = default;
};

// The links of quicklinks.json, read once at start. The program never creates the file: only
// the editing operations write it, and never over a file that exists but cannot be read.
class Store {
 public:
  // An empty path keeps everything in memory.
  explicit Store(std::string path);

  // Reads the file; a missing, unreadable or invalid one leaves the list empty.
  void load();

  std::vector<Quicklink> List();
  std::optional<Quicklink> Get(const std::string& id);
  // The first link whose keyword equals text, both trimmed and lower-cased.
  std::optional<Quicklink> KeywordMatch(const std::string& text);
  // The editing operations return the write's outcome; an unreadable file is not replaced
  // and the list stays as it is.
  Status Add(Quicklink link);
  Status Update(const Quicklink& link);
  Status Delete(const std::string& id);

 private:
  Status writeLocked();

  std::mutex mu;
  std::vector<Quicklink> links;
  std::string path;
  bool damaged = false;  // the file exists but could not be read: leave it to the user
};

}  // namespace qev::contrib::quicklinks
