#include <gtest/gtest.h>

#include "ports/fake.h"

namespace qev::ports {
namespace {

TEST(MemUserData, PathsUnderFakeFolder) {
  MemUserData u;
  EXPECT_EQ(u.Path(), "/tmp/qev-fake");
  EXPECT_EQ(u.Path("snippets.json"), "/tmp/qev-fake/snippets.json");
}

}  // namespace
}  // namespace qev::ports
