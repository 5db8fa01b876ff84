#include "apps/desktop/linux/state/autostart.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "contrib/common/store_file.h"
#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::TempDir;

TEST(Autostart, EnabledReadsTheEntry) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {AutostartEntry("/usr/bin/qev", true), true},
      {AutostartEntry("/usr/bin/qev", false), false},
      {"[Desktop Entry]\nType=Application\nExec=qev\n", true},
      {"[Desktop Entry]\nType=Application\nExec=qev\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=qev\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nExec=qev\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nHidden=maybe\n", true},
      {"", false},
      {"not a key file", false},
      {"[Other]\nExec=qev\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AutostartEnabled(c.text), c.want) << c.text;
}

TEST(Autostart, ExecQuotesReservedCharacters) {
  EXPECT_NE(AutostartEntry("/opt/my apps/qev", true).find("Exec=\"/opt/my apps/qev\"\n"),
            std::string::npos);
  EXPECT_NE(AutostartEntry("/opt/100%/q$v", true).find("Exec=\"/opt/100%%/q\\$v\"\n"),
            std::string::npos);
  EXPECT_NE(AutostartEntry("/usr/bin/qev", true).find("Exec=/usr/bin/qev\n"), std::string::npos);
}

TEST(Autostart, ProgramsSideBySideOrAsInstalled) {
  TempDir dir;
  for (const char* file : {"build/qev", "build/qev-desktop", "usr/bin/qev",
                           "usr/libexec/qev/qev-desktop", "usr/bin/qev-desktop-old"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / file).parent_path());
    std::ofstream(dir / file) << "";
  }
  const ProgramPaths build{dir / "build/qev", dir / "build/qev-desktop"};
  const ProgramPaths usr{dir / "usr/bin/qev", dir / "usr/libexec/qev/qev-desktop"};
  for (const auto& [self, want] :
       {std::pair{dir / "build/qev", build}, std::pair{dir / "build/qev-desktop", build},
        std::pair{dir / "usr/bin/qev", usr}, std::pair{dir / "usr/libexec/qev/qev-desktop", usr}}) {
    EXPECT_EQ(ProgramsFrom(self, "../libexec/qev", "../../bin"), want) << self;
  }
}

TEST(Autostart, SetWritesTheFileAndEnabledFollows) {
  TempDir dir;
  const std::string path = dir / "config/autostart/qev.desktop";
  LoginItem item(path, "/usr/bin/qev");
  EXPECT_FALSE(item.Enabled());  // no file yet
  ASSERT_TRUE(item.Set(true));
  EXPECT_TRUE(item.Enabled());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(item.Set(false));
  EXPECT_FALSE(item.Enabled());
  auto text = contrib::common::ReadFile(path);
  ASSERT_TRUE(text && *text);
  EXPECT_NE((*text)->find("Hidden=true"), std::string::npos);
}

}  // namespace
}  // namespace qev::desktop
