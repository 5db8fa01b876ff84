#pragma once

#include <string>

#include "kernel/types.h"

namespace qev::kernel {

// The JSON form in which a View reaches the page and the automation route: keys are the field
// names in declared order, absent references and lists are null, and arguments are {} (the
// page never sees argument texts). Invalid UTF-8 in texts is replaced, never fatal.
std::string ViewJSON(const View& v);

}  // namespace qev::kernel
