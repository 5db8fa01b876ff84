#include <gtest/gtest.h>

#include "kernel/score.h"
