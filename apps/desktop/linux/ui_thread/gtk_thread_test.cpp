#include "apps/desktop/linux/ui_thread/gtk_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qev::desktop {
namespace {

using namespace std::chrono_literals;

// This test's thread plays the GTK thread: it owns the default context.
class GtkThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(nullptr)); }
  void TearDown() override {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_context_release(nullptr);
  }

  // Runs the loop until done is set; whoever sets it from another thread wakes the loop.
  void iterateUntil(const std::atomic<bool>& done) {
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }

  GtkThread gtk;
};

TEST_F(GtkThreadTest, RunExecutesOnTheOwningThreadAndWaits) {
  const auto owner = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> returned = false;
  bool ok = false;
  std::jthread caller([&] {
    ok = gtk.Run([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  iterateUntil(returned);
  caller.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(ranOn, owner);
}

TEST_F(GtkThreadTest, RunOnTheOwningThreadIsDirect) {
  bool ran = false;
  EXPECT_TRUE(gtk.Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(GtkThread::OnGtkThread());
}

TEST_F(GtkThreadTest, CloseReleasesWaitersAndDropsTheirWork) {
  std::atomic<bool> ran = false;
  bool ok = true;
  std::jthread caller([&] { ok = gtk.Run([&] { ran = true; }); });
  // The loop is not iterated: only Close can end the wait.
  gtk.Close();
  caller.join();
  EXPECT_FALSE(ok);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(ran);
  EXPECT_FALSE(gtk.Run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST_F(GtkThreadTest, PostKeepsOrderIsNeverDirectAndStopsAtClose) {
  std::vector<int> order;
  std::atomic<bool> last = false;
  std::jthread poster([&] {
    for (int i = 0; i < 5; ++i) gtk.Post([&, i] { order.push_back(i); });
    gtk.Post([&] { last = true; });
  });
  iterateUntil(last);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

  gtk.Post([&] { order.push_back(5); });
  EXPECT_EQ(order.size(), 5u);  // queued even on this thread
  gtk.Close();
  gtk.Post([&] { order.push_back(6); });
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(order.size(), 5u);
}

TEST_F(GtkThreadTest, InvokeRunsOnTheOwnerAndGivesUpAtItsLimit) {
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> returned = false;
  std::optional<std::thread::id> ranOn;
  std::jthread caller([&] {
    ranOn = Invoke<std::thread::id>([] { return std::this_thread::get_id(); });
    returned = true;
    g_main_context_wakeup(nullptr);
  });
  iterateUntil(returned);
  caller.join();
  EXPECT_EQ(ranOn, owner);

  // Nobody iterates the loop: the caller gives up, and the work, run afterwards, owns all it
  // uses.
  std::optional<int> late = 0;
  std::jthread([&] { late = Invoke<int>([] { return 7; }, 20ms); }).join();
  EXPECT_FALSE(late);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_F(GtkThreadTest, AwaitTakesAValueSetInALaterCallbackAndEveryWaiterGetsIt) {
  auto reply = std::make_shared<Reply<std::string>>();
  std::optional<std::string> first, second;
  std::atomic<int> returned = 0;
  std::jthread starter([&] {
    // The answer comes from a callback the work arranges, as a clipboard owner's does.
    first = Await<std::string>(
        [](std::shared_ptr<Reply<std::string>> r) {
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              [](gpointer data) -> gboolean {
                auto& r = *static_cast<std::shared_ptr<Reply<std::string>>*>(data);
                r->Set("answer");
                r->Set("ignored");  // the first value counts
                return G_SOURCE_REMOVE;
              },
              new std::shared_ptr<Reply<std::string>>(std::move(r)),
              [](gpointer data) {
                delete static_cast<std::shared_ptr<Reply<std::string>>*>(data);
              });
        },
        10s, reply);
    ++returned;
    g_main_context_wakeup(nullptr);
  });
  std::jthread joiner([&] {
    second = reply->Wait(10s);
    ++returned;
    g_main_context_wakeup(nullptr);
  });
  while (returned < 2) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(first, "answer");
  EXPECT_EQ(second, "answer");
}

}  // namespace
}  // namespace qev::desktop
