#include "kernel/chan.h"

#include <gtest/gtest.h>

#include <thread>

namespace qev::kernel {
namespace {

TEST(Chan, CloseHandsOutWhatIsQueuedThenEnds) {
  Chan<int> ch(2);
  ASSERT_TRUE(ch.Send(1));
  ASSERT_TRUE(ch.TrySend(2));
  ch.Close();
  ch.Close();
  EXPECT_TRUE(ch.Closed());
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Recv(), 1);
  EXPECT_EQ(ch.TryRecv(), 2);
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_EQ(ch.TryRecv(), std::nullopt);
}

TEST(Chan, CloseWakesWaitingReceiversAndSenders) {
  Chan<int> empty(1);
  std::optional<int> got = 7;
  std::thread receiver([&] { got = empty.Recv(); });
  Chan<int> full(1);
  ASSERT_TRUE(full.Send(1));
  bool sent = true;
  std::thread sender([&] { sent = full.Send(2); });

  empty.Close();
  full.Close();
  receiver.join();
  sender.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(sent);
  EXPECT_EQ(full.Recv(), 1);
}

}  // namespace
}  // namespace qev::kernel
