#include "contrib/windows/windows.h"

#include "contrib/common/catalogue.h"
#include "kernel/score.h"
#include "kernel/text.h"

namespace qev::contrib::windows {

const std::vector<action>& catalogue() {
  static const std::vector<action> entries = {
      {"qev.windows.maximize",
       "maximize",
       "Maximize",
       "Fill the visible area of the current screen",
       "arrow.up.left.and.arrow.down.right",
       "blue",
       {"maximize", "max", "full", "fill", "biggest"}},
      {"qev.windows.center",
       "center",
       "Center",
       "Re-centre the window on its current screen",
       "rectangle.center.inset.filled",
       "blue",
       {"center", "centre", "middle"}},
      {"qev.windows.leftHalf",
       "leftHalf",
       "Left Half",
       "Snap to the left half",
       "rectangle.lefthalf.filled",
       "indigo",
       {"left", "half", "snap"}},
      {"qev.windows.rightHalf",
       "rightHalf",
       "Right Half",
       "Snap to the right half",
       "rectangle.righthalf.filled",
       "indigo",
       {"right", "half", "snap"}},
      {"qev.windows.topHalf",
       "topHalf",
       "Top Half",
       "Snap to the top half",
       "rectangle.tophalf.filled",
       "indigo",
       {"top", "half", "snap", "upper"}},
      {"qev.windows.bottomHalf",
       "bottomHalf",
       "Bottom Half",
       "Snap to the bottom half",
       "rectangle.bottomhalf.filled",
       "indigo",
       {"bottom", "half", "snap", "lower"}},
      {"qev.windows.topLeft",
       "topLeft",
       "Top Left Quarter",
       "Snap to the top-left quarter",
       "rectangle.inset.topleft.filled",
       "purple",
       {"top", "left", "quarter", "corner"}},
      {"qev.windows.topRight",
       "topRight",
       "Top Right Quarter",
       "Snap to the top-right quarter",
       "rectangle.inset.topright.filled",
       "purple",
       {"top", "right", "quarter", "corner"}},
      {"qev.windows.bottomLeft",
       "bottomLeft",
       "Bottom Left Quarter",
       "Snap to the bottom-left quarter",
       "rectangle.inset.bottomleft.filled",
       "purple",
       {"bottom", "left", "quarter", "corner"}},
      {"qev.windows.bottomRight",
       "bottomRight",
       "Bottom Right Quarter",
       "Snap to the bottom-right quarter",
       "rectangle.inset.bottomright.filled",
       "purple",
       {"bottom", "right", "quarter", "corner"}},
      {"qev.windows.leftThird",
       "leftThird",
       "Left Third",
       "Snap to the leftmost third",
       "rectangle.leftthird.inset.filled",
       "pink",
       {"third", "left", "split"}},
      {"qev.windows.centerThird",
       "centerThird",
       "Center Third",
       "Snap to the middle third",
       "rectangle.centerthird.inset.filled",
       "pink",
       {"third", "center", "middle", "split"}},
      {"qev.windows.rightThird",
       "rightThird",
       "Right Third",
       "Snap to the rightmost third",
       "rectangle.rightthird.inset.filled",
       "pink",
       {"third", "right", "split"}},
      {"qev.windows.nextDisplay",
       "nextDisplay",
       "Move to Next Display",
       "Send the focused window to the next screen",
       "rectangle.righthalf.inset.filled.arrow.right",
       "teal",
       {"display", "monitor", "screen", "next", "move"}},
      {"qev.windows.previousDisplay",
       "previousDisplay",
       "Move to Previous Display",
       "Send the focused window to the previous screen",
       "rectangle.lefthalf.inset.filled.arrow.left",
       "teal",
       {"display", "monitor", "screen", "previous", "prev", "move"}},
  };
  return entries;
}

namespace {

// Hides the panel, then has the manager place the window that was in front.
kernel::CommandFunc place(std::shared_ptr<Manager> manager, Layout layout) {
  return [manager = std::move(manager), layout = std::move(layout)](kernel::Exec& e) {
    e.Hide();
    return manager ? manager->Apply(layout) : Ok();
  };
}

}  // namespace

void Register(kernel::Launcher& launcher, std::shared_ptr<Manager> manager) {
  launcher.AddProvider(std::make_shared<provider>());
  for (const auto& a : catalogue()) {
    launcher.AddCommand(kernel::NewCommand({.ID = a.cmd, .Title = a.title, .UserActionable = true},
                                           place(manager, a.layout)));
  }
}

std::vector<kernel::Result> provider::Search(const kernel::Context&, const kernel::Query& q) {
  return common::SearchCatalogue("qev.windows", q, catalogue());
}

kernel::Result actionResult(std::string_view query, const action& a) {
  return common::CatalogueRow("qev.windows", query, a);
}

}  // namespace qev::contrib::windows
