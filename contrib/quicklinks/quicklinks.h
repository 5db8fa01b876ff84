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

// Fills in the link's address, hides the panel and opens it: an absolute path as the file it
// names, anything else as a link.
class openCmd final : public kernel::Command {
 public:
  openCmd(std::shared_ptr<Store> store, std::shared_ptr<ports::Clipboard> clip,
          std::shared_ptr<ports::Desktop> desktop)
      : store(std::move(store)), clip(std::move(clip)), desktop(std::move(desktop)) {}
  Status Execute(kernel::Exec& e) override;
  kernel::CommandID ID() const override { return "qev.quicklinks.open"; }
  std::string Title() const override { return "Open Quicklink"; }
  bool UserActionable() const override { return false; }

 private:
  std::shared_ptr<Store> store;
  std::shared_ptr<ports::Clipboard> clip;
  std::shared_ptr<ports::Desktop> desktop;
};

kernel::Result linkResult(const Quicklink& link, const std::optional<std::string>& argument);
// Percent-encodes text's UTF-8 bytes for a query component; a space becomes "%20".
std::string encodeQuery(std::string_view text);

}  // namespace qev::contrib::quicklinks
