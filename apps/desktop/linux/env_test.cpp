#include "apps/desktop/linux/env.h"

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

TEST(SessionBusAddress, FromTheEnvironmentOrTheRuntimeFolder) {
  testing::TempDir dir;
  const std::string withBus = dir / "run dir";
  std::filesystem::create_directories(withBus);
  std::ofstream(withBus + "/bus") << "";
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> want;
  } cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=x"}, {"XDG_RUNTIME_DIR", withBus}},
       "unix:abstract=x"},
      {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", withBus}},
       "unix:path=" + dir.path() + "/run%20dir/bus"},
      {{{"XDG_RUNTIME_DIR", dir.path()}}, std::nullopt},  // no bus there: none is started
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(SessionBusAddress(env), c.want);
  }
}

}  // namespace
}  // namespace qev::desktop
