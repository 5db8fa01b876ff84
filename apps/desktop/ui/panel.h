#pragma once

// The launcher's Panel on the shell's window. Called from the launcher loop; each operation
// runs on the GTK thread and waits for it, and does nothing once the GTK loop has ended.

#include "apps/desktop/linux/ui_thread/gtk_thread.h"
#include "apps/desktop/ui/shell.h"
#include "ports/host.h"

namespace qev::desktop {

class Panel final : public ports::Panel {
 public:
  // win may be null: then every operation does nothing and Visible is false.
  Panel(GtkThread& gtk, Shell* win, ports::Caps caps) : gtk_(gtk), win_(win), caps_(caps) {}

  ports::Caps Caps() override { return caps_; }
  // Show, backdrop, placement, focus.
  void Show() override;
  void Hide() override;
  bool Visible() override;
  void SetAppearance(ports::Appearance) override {}

 private:
  GtkThread& gtk_;
  Shell* win_;
  const ports::Caps caps_;
};

}  // namespace qev::desktop
