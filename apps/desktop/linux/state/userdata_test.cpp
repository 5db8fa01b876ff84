#include "apps/desktop/linux/state/userdata.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(UserData, FolderFollowsTheXDGRules) {
  TempDir dir;
  const std::string home = dir / "home";
  struct Case {
    std::optional<std::string> xdg, home, tmp;
    std::string want;
  } cases[] = {
      {dir / "config", home, std::nullopt, dir / "config/qev"},
      {"", home, std::nullopt, home + "/.config/qev"},
      {std::nullopt, home, std::nullopt, home + "/.config/qev"},
      {"relative/config", home, std::nullopt, home + "/.config/qev"},
      {std::nullopt, std::nullopt, dir / "tmp", dir / "tmp/qev"},
      {std::nullopt, "", std::nullopt, "/tmp/qev"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    ScopedEnv t("TMPDIR", c.tmp);
    EXPECT_EQ(QevFolder(), c.want) << c.xdg.value_or("(unset)");
  }
}

TEST(UserData, NewUserDataCreatesTheFolderAndJoinsPaths) {
  TempDir dir;
  ScopedEnv xdg("XDG_CONFIG_HOME", dir / "deep/config");
  const mode_t oldMask = ::umask(022);
  auto data = NewUserData();
  ::umask(oldMask);
  const std::string folder = dir / "deep/config/qev";
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(testing::modeOf(folder), 0755u);
  EXPECT_EQ(testing::modeOf(dir / "deep"), 0755u);

  EXPECT_EQ(data->Path(), folder);
  EXPECT_EQ(data->Path("snippets.json"), folder + "/snippets.json");
  EXPECT_EQ(data->Path(std::vector<std::string>{"a", "", "b/", "./c"}), folder + "/a/b/c");
  EXPECT_EQ(data->Path(std::vector<std::string>{"a", "../b"}), folder + "/b");
}

TEST(UserData, AFolderThatCannotBeMadeIsIgnored) {
  TempDir dir;
  testing::writeFile(dir / "file", "x");
  ScopedEnv xdg("XDG_CONFIG_HOME", dir / "file");
  auto data = NewUserData();
  EXPECT_EQ(data->Path("x"), dir / "file/qev/x");
  EXPECT_FALSE(MakeFolders(dir / "file/qev"));
}

}  // namespace
}  // namespace qev::desktop
