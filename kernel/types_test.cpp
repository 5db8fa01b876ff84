#include <gtest/gtest.h>

#include "kernel/types.h"
#include "kernel/wire.h"

namespace qev::kernel {
namespace {

TEST(Types, ArgZeroAndString) {
  Arg zero;
  EXPECT_TRUE(zero.Zero());
  EXPECT_EQ(zero.String(), "");
  EXPECT_FALSE(StringArg("").Zero());
  EXPECT_EQ(StringArg("x").String(), "x");
}

}  // namespace
}  // namespace qev::kernel
