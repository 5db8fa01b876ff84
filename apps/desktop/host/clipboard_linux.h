#pragma once

// The system clipboard (the CLIPBOARD selection) through GTK: text, file lists as
// text/uri-list, and PNG images.

#include <chrono>

#include "ports/host.h"

namespace qev::desktop {

class SystemClipboard final : public ports::Clipboard {
 public:
  // limit bounds every wait for the GTK thread and for the clipboard's owner.
  explicit SystemClipboard(std::chrono::milliseconds limit = std::chrono::milliseconds(500))
      : limit_(limit) {}

  // Any thread but the GTK thread (its loop must run for the owner's answer). An owner that
  // does not answer within the limit is an error, never an empty clipboard.
  Expected<ports::Paste> Read() override;
  // Any thread. The content stays offered after the panel hides; empty content clears the
  // clipboard.
  Status Write(const ports::Paste& p) override;
  // GTK thread, before the program ends: hands what Qev owns to a clipboard manager, where
  // one runs, so it outlives the program.
  static void Store();

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace qev::desktop
