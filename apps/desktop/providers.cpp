#include "apps/desktop/providers.h"

#include <utility>

#include "apps/desktop/linux/desktop/desktop_linux.h"
#include "apps/desktop/linux/pim/eds.h"
#include "apps/desktop/linux/process/procs.h"
#include "apps/desktop/linux/x11/close_windows.h"
#include "apps/desktop/linux/x11/front_window.h"
#include "apps/desktop/linux/x11/window_manager.h"
#include "apps/desktop/logger.h"
#include "contrib/apps/apps.h"
#include "contrib/calculator/register.h"
#include "contrib/calendar/calendar.h"
#include "contrib/clipboard/clipboard.h"
#include "contrib/contacts/contacts.h"
#include "contrib/files/register.h"
#include "contrib/network/network.h"
#include "contrib/processes/processes.h"
#include "contrib/quicklinks/editor.h"
#include "contrib/quicklinks/quicklinks.h"
#include "contrib/reminders/reminders.h"
#include "contrib/settings/settings.h"
#include "contrib/snippets/editor.h"
#include "contrib/snippets/snippets.h"
#include "contrib/system/system.h"
#include "contrib/windows/windows.h"

namespace qev::desktop {

// The order is part of the contract: among providers of equal rank it decides who is asked
// first. Each provider gets exactly the services it needs; those not built yet keep their slot.
void RegisterProviders(kernel::Launcher& launcher, const ports::Host& host,
                       std::shared_ptr<contrib::apps::Catalog> catalog,
                       std::shared_ptr<contrib::settings::Preferences> prefs) {
  // The desktop's own actions, asked for by several providers below.
  OtherWindows windows = OtherWindowsX11();
  auto desktop = std::make_shared<LinuxDesktop>(SystemDesktopServices(
      host.Process, host.Sessions, host.Clock, std::move(windows.close), std::move(windows.open)));
  // 1. calculator: the clipboard.
  contrib::calculator::Register(launcher, host.Clipboard);
  // 2. applications: the installed-application catalog.
  contrib::apps::Register(launcher, catalog);
  // 3. files: the desktop, the runner for the home folder.
  contrib::files::Register(launcher, desktop, host.Process);
  // 4. clipboard history: the clipboard (and the clock its watcher ticks on).
  contrib::clipboard::Register(launcher, host.Clipboard, host.Clock);
  // 6-8. calendar, contacts, reminders: the desktop's own data (or the empty sources), the
  // clipboard, the desktop.
  DesktopPim pim = NewDesktopPim(host.Perms, Log);
  // 6. calendar.
  contrib::calendar::Register(launcher, pim.Calendar, host.Clipboard, desktop);
  // 7. contacts.
  contrib::contacts::Register(launcher, pim.Contacts, host.Clipboard, desktop);
  // 8. reminders, on the clock.
  contrib::reminders::Register(launcher, pim.Reminders, host.Clipboard, desktop, host.Clock);
  // 9. snippets: the clipboard, the user-data folder.
  auto snippets = contrib::snippets::Register(launcher, host.Clipboard, host.UserData);
  // 10. quick links: the clipboard, the user-data folder, the desktop.
  auto links = contrib::quicklinks::Register(launcher, host.Clipboard, host.UserData, desktop);
  // 5. settings (after the stores it edits; no other provider shares its rank and priority,
  // so its place changes nothing): the preferences, the snippet and quick-link editors.
  contrib::settings::Register(launcher, std::move(prefs),
                              {[snippets](const std::string& filter) {
                                 return contrib::snippets::EditorRows(*snippets, filter);
                               },
                               [links](const std::string& filter) {
                                 return contrib::quicklinks::EditorRows(*links, filter);
                               }});
  // 11. window layouts: the window-layout applier on the front application.
  contrib::windows::Register(launcher, std::make_shared<WindowMgr>(CapturedWindow(host.Frontmost)));
  // 12. processes: the process list, named after the installed applications.
  contrib::processes::Register(launcher, std::make_shared<Procs>([catalog] {
                                 return catalog ? catalog->Installed() : nullptr;
                               }));
  // 13. system actions: the desktop.
  contrib::system::Register(launcher, desktop);
  // 14. network: the desktop's radio and settings, the runner.
  contrib::network::Register(launcher, desktop, host.Process);
}

}  // namespace qev::desktop
