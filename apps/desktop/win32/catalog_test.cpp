#include "apps/desktop/win32/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/win32/start_menu.h"
#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using contrib::apps::Entry;
using testing::ScopedEnv;
using testing::TempDir;

std::vector<std::string> names(const contrib::apps::Entries& list) {
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : *list) out.push_back(e.Name);
  }
  return out;
}

kernel::Context cancelled() {
  auto [ctx, cancel] = kernel::Context().WithCancel();
  cancel();
  return ctx;
}

class fakeRunner final : public ports::Runner {
 public:
  explicit fakeRunner(std::map<std::string, std::string> env) : env_(std::move(env)) {}
  std::optional<std::string> Env(const std::string& name) override {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }
  std::string OS() override { return "windows"; }
  ports::RunReply Run(const kernel::Context&, const std::string& name,
                      const std::vector<std::string>& args, const ports::RunOpts&) override {
    std::lock_guard lock(mu_);
    std::string call = name;
    for (const auto& a : args) call += " [" + a + "]";
    calls.push_back(call);
    return reply;
  }

  std::vector<std::string> calls;
  ports::RunReply reply{ports::RunResult{}, Ok()};

 private:
  std::mutex mu_;
  std::map<std::string, std::string> env_;
};

// Two Start Menu trees in a temporary folder: the machine-wide one under "pd", the user's
// under "home".
struct startMenu {
  startMenu() {
    for (const char* f : {
             "Editor.lnk",
             "Zeta.lnk",
             "Accessories/Calc.LNK",
             "Accessories/Help Center.lnk",
             "Accessories/Helpdesk.lnk",
             "Accessories/Deep/Deeper/Notes.lnk",
             "Uninstall Foo.lnk",
             "Foo UNINSTALLER.lnk",
             "site.url",
             ".lnk",
             "readme.txt",
             "Tool.v2.lnk",
             "Folder.lnk/Inner.lnk",
             "\xc3\x89lan.lnk",
         }) {
      add(machine(), f);
    }
    for (const char* f : {"editor.lnk", "Mine.lnk", "Accessories/CALC.lnk", "\xc3\xa9LAN.lnk"}) {
      add(user(), f);
    }
  }

  std::string machine() const { return dir / "pd/Microsoft/Windows/Start Menu/Programs"; }
  std::string user() const {
    return dir / "home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs";
  }
  std::map<std::string, std::string> env() const {
    return {{"ProgramData", dir / "pd"}, {HomeVariable(), dir / "home"}};
  }

  static void add(const std::string& root, const std::string& rel) {
    const std::string path = root + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::writeFile(path, "");
  }

  TempDir dir;
};

TEST(FSCatalog, FindsShortcutsDepthFirstInLexicalOrder) {
  startMenu sm;
  FSCatalog cat(std::make_shared<fakeRunner>(sm.env()));
  EXPECT_EQ(names(cat.Installed()), std::vector<std::string>{});
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  // Files and folders interleave by name; names are compared byte by byte, so capitals sort
  // first and "É" last. The user's "editor", "CALC" and "éLAN" repeat machine-wide names.
  EXPECT_EQ(names(cat.Installed()),
            (std::vector<std::string>{"Calc", "Notes", "Editor", "Inner", "Tool.v2", "Zeta",
                                      "\xc3\x89lan", "Mine"}));

  auto list = cat.Installed();
  const std::string calc = sm.machine() + "/Accessories/Calc.LNK";
  EXPECT_EQ(list->front(), (Entry{.ID = "app:" + calc,
                                  .Name = "Calc",
                                  .Path = calc,
                                  .BundleID = "",
                                  .Icon = {.Kind = kernel::IconFile, .Ref = calc}}));
  EXPECT_EQ(list->back().Path, sm.user() + "/Mine.lnk");
  EXPECT_TRUE(cat.Running()->empty());
}

TEST(FSCatalog, RootsFollowTheEnvironment) {
  startMenu sm;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> want;
  } cases[] = {
      {"no ProgramData: only the user's folder",
       {{HomeVariable(), sm.dir / "home"}},
       {"CALC", "Mine", "editor", "\xc3\xa9LAN"}},
      {"empty ProgramData and no home: nothing", {{"ProgramData", ""}}, {}},
      {"missing folders: nothing",
       {{"ProgramData", sm.dir / "nowhere"}, {HomeVariable(), sm.dir / "nobody"}},
       {}},
  };
  for (const auto& c : cases) {
    FSCatalog cat(std::make_shared<fakeRunner>(c.env));
    ASSERT_TRUE(cat.Warm(kernel::Context())) << c.name;
    EXPECT_EQ(names(cat.Installed()), c.want) << c.name;
  }

  EXPECT_EQ(StartMenuRoots("/pd/", "/home/ana"),
            (std::vector<std::string>{
                "/pd/Microsoft/Windows/Start Menu/Programs",
                "/home/ana/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"}));
  EXPECT_EQ(StartMenuRoots(std::nullopt, ""), std::vector<std::string>{});

  FSCatalog none(nullptr);
  ASSERT_TRUE(none.Warm(kernel::Context()));
  EXPECT_TRUE(none.Installed()->empty());
}

TEST(FSCatalog, CancelledWarmKeepsWhatItFound) {
  startMenu sm;
  FSCatalog cat(std::make_shared<fakeRunner>(sm.env()));
  ASSERT_TRUE(cat.Warm(kernel::Context()));
  ASSERT_FALSE(cat.Installed()->empty());
  auto before = cat.Installed();
  // Cancelled before the first item: nothing found, which replaces the list; a list handed
  // out earlier stays as it was.
  EXPECT_TRUE(cat.Warm(cancelled()));
  EXPECT_TRUE(cat.Installed()->empty());
  EXPECT_EQ(before->size(), 8u);
}

TEST(FSCatalog, LaunchHandsTheShortcutToCmdStart) {
  auto runner = std::make_shared<fakeRunner>(std::map<std::string, std::string>{});
  FSCatalog cat(runner);
  const std::string path = R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\A & B.lnk)";
  ASSERT_TRUE(cat.Launch(path));
  ASSERT_TRUE(cat.Activate(path));
  const std::string want = "cmd [/C] [start] [] [" + path + "]";
  EXPECT_EQ(runner->calls, (std::vector<std::string>{want, want}));

  // The interpreter ran and failed: not reported. It could not start: reported.
  runner->reply = {ports::RunResult{.Code = 1}, Fail("exit status 1")};
  EXPECT_TRUE(cat.Launch(path));
  runner->reply = {ports::RunResult{}, Fail("exec: \"cmd\": executable file not found in $PATH")};
  auto st = cat.Launch(path);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exec: \"cmd\": executable file not found in $PATH");

  // On Linux there is no "cmd": the desktop runner reports that.
  FSCatalog linux(std::make_shared<Runner>());
  ScopedEnv noCmd("PATH", "/nonexistent-qev-path");
  auto real = linux.Launch("/tmp/Tool.lnk");
  ASSERT_FALSE(real);
  EXPECT_NE(real.error().message.find("cmd"), std::string::npos) << real.error().message;

  EXPECT_FALSE(FSCatalog(nullptr).Launch("/tmp/Tool.lnk"));
}

}  // namespace
}  // namespace qev::desktop
