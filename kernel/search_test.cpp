#include <gtest/gtest.h>

#include "kernel/launcher.h"
#include "ports/fake.h"
#include "tests/support/support.h"
