#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace qev::contrib::snippets {

// One named text template.
struct Snippet {
  std::string ID;
  std::string Name;
  std::string Trigger;  // may be empty
  std::string Body;     // may hold line feeds and tokens
  bool operator==(const Snippet&) const = default;
};

// The snippets of snippets.json, read once at start. The file belongs to the user: it is
// written only when it did not exist (with the built-in snippets) or by the editing
// operations, and a file that exists but cannot be read or decoded is never written over.
class Store {
 public:
  // An empty path keeps everything in memory.
  explicit Store(std::string path);

  std::vector<Snippet> List();
  std::optional<Snippet> Get(const std::string& id);
  // The editing operations return the write's outcome; an unreadable file is not replaced
  // and the list stays as it is.
  Status Add(Snippet s);
  Status Update(const Snippet& s);
  Status Delete(const std::string& id);

 private:
  void load();
  Status writeLocked();

  std::mutex mu;
  std::vector<Snippet> snippets;
  std::string path;
  bool damaged = false;  // the file exists but could not be read: leave it to the user
};

// Reads the store at path, writing the built-in snippets first when no file exists there.
std::shared_ptr<Store> NewStore(std::string path);

// The six snippets a new user starts with, each with a fresh identifier.
std::vector<Snippet> defaults();

}  // namespace qev::contrib::snippets
