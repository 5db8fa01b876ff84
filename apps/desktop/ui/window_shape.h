#pragma once

// The panel window's shape, following the page's card (see outline.h). GTK thread only.

#include <optional>
#include <string>

#include "apps/desktop/ui/outline.h"

typedef struct _GtkWidget GtkWidget;

namespace qev::desktop {

class WindowShape {
 public:
  // window is width × height; until the page says where its card is, nothing of it shows.
  WindowShape(GtkWidget* window, int width, int height)
      : window_(window), width_(width), height_(height) {}

  bool HasOutline() const { return outline_.has_value(); }
  // Where the card is, and the colour it shows as CSS writes it (unreadable or empty: none).
  void SetOutline(Outline outline, const std::string& fill);
  // Shapes the window for the outline as the screen is now, opaqueBackground saying whether
  // the web view paints its own background.
  void Apply(bool opaqueBackground);

 private:
  struct Colour {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Colour&) const = default;
  };
  void fillNewlyShown(std::optional<Colour> fill);

  GtkWidget* window_;
  const int width_;
  const int height_;
  std::optional<Outline> outline_;  // none before the page first says
  // The colour the card shows, and the one the window fills newly shown parts of itself with
  // (X's default is black).
  std::optional<Colour> cardFill_;
  std::optional<Colour> windowFill_;
};

}  // namespace qev::desktop
