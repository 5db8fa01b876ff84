#pragma once

// The "Settings" mode: an entry row for beginnings of the word and, inside the mode, a row per
// preference, filtered by the text: the hot-key (a key combination typed in the field, such as
// "ctrl+alt+space", offers itself as the new one; Enter on its row has the page record one)
// and what Enter switches on and off (starting at login, usage statistics); then the rows of
// the sections other modules add, such as the snippet and quick-link editors.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/launcher.h"

namespace qev::contrib::settings {

// The preferences the mode shows and changes; calls come from search tasks and commands.
class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual bool StartsAtLogin() = 0;
  virtual Status SetStartsAtLogin(bool on) = 0;
  virtual bool SendsStatistics() = 0;
  virtual Status SetSendsStatistics(bool on) = 0;
  // The hot-key as shown ("Ctrl+Shift+Space"), and a change to the one written in text; a
  // change that cannot be made says why.
  virtual std::string Hotkey() = 0;
  virtual Status SetHotkey(const std::string& text) = 0;
};

// Rows another module lists in the mode for what the user typed (its editors, say).
using Section = std::function<std::vector<kernel::Result>(const std::string& filter)>;

// prefs may be absent: the mode then lists only the sections, or a row saying there is
// nothing to set.
void Register(kernel::Launcher& launcher, std::shared_ptr<Preferences> prefs = nullptr,
              std::vector<Section> sections = {});

// ---- internal to the module ----

class provider final : public kernel::Provider {
 public:
  explicit provider(std::shared_ptr<Preferences> prefs = nullptr,
                    std::vector<Section> sections = {});
  std::string ID() const override { return "qev.settings"; }
  int Priority() const override { return 40; }
  std::vector<kernel::Result> Search(const kernel::Context& ctx, const kernel::Query& q) override;

  const kernel::ModeRef mode;

 private:
  std::vector<kernel::Result> preferenceRows(const std::string& typed);

  const std::shared_ptr<Preferences> prefs;
  const std::vector<Section> sections;
};

}  // namespace qev::contrib::settings
