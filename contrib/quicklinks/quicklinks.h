#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contrib/quicklinks/store.h"
#include "kernel/launcher.h"
#include "ports/desktop.h"
#include "ports/host.h"

namespace qev::contrib::quicklinks {

// Reads quicklinks.json from the user-data folder and adds the quick-links provider and its
// open command. clipboard, userData and desktop may each be absent.
std::shared_ptr<Store> Register(kernel::Launcher& launcher,
                                std::shared_ptr<ports::Clipboard> clipboard,
                                std::shared_ptr<ports::UserData> userData,
                                std::shared_ptr<ports::Desktop> desktop);

// ---- internal to the module ----

// What a row hands to the open command: the link and the user's query (empty when none).
struct openPayload {
  std::string id;
  std::string arg;
};
std::string encodePayload(const openPayload& p);
std::optional<openPayload> decodePayload(const std::string& text);

// "keyword query" gives that link's row with the query; a keyword alone, or part of a name,
// lists the link itself. Top level only.
class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Store> store) : store(std::move(store)) {}
  std::string ID() const override { return "qev.quicklinks"; }
  int Priority() const override { return 36; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

 private:
  std::shared_ptr<Store> store;
};

kernel::Result linkResult(const Quicklink& link, const std::optional<std::string>& argument);

}  // namespace qev::contrib::quicklinks
