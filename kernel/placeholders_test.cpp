#include <gtest/gtest.h>

#include "kernel/placeholders.h"
