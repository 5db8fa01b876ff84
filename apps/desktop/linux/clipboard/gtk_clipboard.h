#pragma once

// The system clipboard (the CLIPBOARD selection) through GTK: text, file lists as
// text/uri-list, and PNG images.

#include <chrono>
#include <memory>

#include "ports/host.h"

namespace qev::desktop {

class SystemClipboard final : public ports::Clipboard {
 public:
  // limit bounds every wait for the GTK thread and for the clipboard's owner.
  // Construct on the GTK thread.
  explicit SystemClipboard(std::chrono::milliseconds limit = std::chrono::milliseconds(500));

  // Any thread but the GTK thread (its loop must run for the owner's answer). An owner that
  // does not answer within the limit is an error, never an empty clipboard. Where the display
  // reports owner changes, readers that come while a fetch for the same change is under way
  // share its answer: a large text is not fetched twice at once.
  Expected<ports::Paste> Read() override;
  // The owner changes seen, where the display reports them.
  std::optional<std::uint64_t> Changes() override;
  // Woken by the GTK thread's owner-change handler; any thread but that one.
  std::optional<std::uint64_t> WaitChanges(std::uint64_t seen, std::stop_token stop) override;
  // Any thread. The content stays offered after the panel hides; empty content clears the
  // clipboard.
  Status Write(const ports::Paste& p) override;
  // GTK thread, before the program ends: hands what Qev owns to a clipboard manager, where
  // one runs, so it outlives the program.
  static void Store();

  struct readState;  // shared with the GTK thread's owner-change handler

 private:
  std::chrono::milliseconds limit_;
  std::shared_ptr<readState> state_;
};

}  // namespace qev::desktop
