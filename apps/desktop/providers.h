#pragma once

// The built-in providers, registered in one fixed order.

#include "kernel/launcher.h"
#include "ports/host.h"

namespace qev::desktop {

void RegisterProviders(kernel::Launcher& launcher, const ports::Host& host);

}  // namespace qev::desktop
