#include "apps/desktop/ui/panel.h"

namespace qev::desktop {

void Panel::Show() {
  if (win_) gtk_.Run([this] { win_->Show(); });
}

void Panel::Hide() {
  if (win_) gtk_.Run([this] { win_->Hide(); });
}

bool Panel::Visible() {
  bool visible = false;
  if (win_) gtk_.Run([&] { visible = win_->Visible(); });
  return visible;
}

}  // namespace qev::desktop
