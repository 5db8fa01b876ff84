#pragma once

// The built-in providers, registered in one fixed order.

#include <memory>

#include "contrib/apps/apps.h"
#include "contrib/settings/settings.h"
#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::desktop {

void RegisterProviders(kernel::Launcher& launcher, const ports::Host& host,
                       std::shared_ptr<contrib::apps::Catalog> catalog,
                       std::shared_ptr<contrib::settings::Preferences> prefs);

}  // namespace qev::desktop
