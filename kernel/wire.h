#pragma once

#include <span>
#include <string>

#include "kernel/types.h"

namespace qev::kernel {

// The JSON form in which a View reaches the page and the automation route: keys are the field
// names in declared order, absent references, lists and details are null, and arguments are {} (the
// page never sees argument texts). Invalid UTF-8 in texts is replaced, never fatal.
std::string ViewJSON(const View& v);

// The rows alone, as a JSON list in the same form (an empty list for none).
std::string RowsJSON(std::span<const Row> rows);

}  // namespace qev::kernel
