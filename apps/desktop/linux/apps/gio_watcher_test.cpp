#include "apps/desktop/linux/apps/gio_watcher.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::TempDir;

// Runs the default main context, where the monitors report, until done() or a safety limit.
bool iterateUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Wakes the blocking iteration now and then, so the deadline is checked.
  const guint tick = g_timeout_add(
      50, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  bool ok = false;
  while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

TEST(GioWatcher, ReportsFilesAndFoldersThatAppear) {
  TempDir dir;
  GioWatcher watcher;
  std::vector<std::string> seen;
  auto has = [&](const std::string& p) {
    return std::find(seen.begin(), seen.end(), p) != seen.end();
  };
  auto stop =
      watcher.Watch({dir.path(), dir / "applications"}, [&](const std::vector<std::string>& paths) {
        seen.insert(seen.end(), paths.begin(), paths.end());
      });
  std::ofstream(dir / "a.desktop") << "[Desktop Entry]\n";
  EXPECT_TRUE(iterateUntil([&] { return has(dir / "a.desktop"); }));
  // A folder that did not exist when watching began is reported once it is made.
  ::mkdir((dir / "applications").c_str(), 0755);
  EXPECT_TRUE(iterateUntil([&] { return has(dir / "applications"); }));
  stop();
}

}  // namespace
}  // namespace qev::desktop
