#include "apps/desktop/linux/fd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

std::string readToEnd(int fd) {
  std::string out;
  char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(Fd, ClosesWhenItGoesIsMovedOverOrReset) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  {
    Fd a(raw[0]);
    EXPECT_TRUE(a);
    Fd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw[0]);
    b = Fd(raw[1]);  // the one it held closes
    EXPECT_FALSE(isOpen(raw[0]));
    EXPECT_TRUE(isOpen(raw[1]));
  }
  EXPECT_FALSE(isOpen(raw[1]));

  ASSERT_EQ(::pipe(raw), 0);
  Fd c(raw[0]);
  c.reset(raw[1]);
  EXPECT_FALSE(isOpen(raw[0]));
  c.reset();
  EXPECT_FALSE(isOpen(raw[1]));
  EXPECT_FALSE(c.open());
}

TEST(Fd, ReleaseGivesTheDescriptorUpOpen) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  ::close(raw[1]);
  int kept;
  {
    Fd a(raw[0]);
    kept = a.release();
    EXPECT_EQ(a.get(), -1);
  }
  EXPECT_EQ(kept, raw[0]);
  EXPECT_TRUE(isOpen(kept));
  ::close(kept);
}

TEST(Pipe, EndsAreCloseOnExecAndAboveTheStandardStreams) {
  // With standard input closed a plain pipe would take 0.
  const int savedIn = ::dup(0);
  ASSERT_GE(savedIn, 0);
  ::close(0);
  auto p = Pipe();
  ::dup2(savedIn, 0);
  ::close(savedIn);
  ASSERT_TRUE(p) << p.error().message;
  for (const Fd* end : {&p->first, &p->second}) {
    EXPECT_GE(end->get(), 3);
    EXPECT_EQ(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST(WriteAll, LargePayloadRoundTripsThroughAPipe) {
  auto p = Pipe();
  ASSERT_TRUE(p) << p.error().message;
  // Many times what a pipe holds, so the writes come back short and block.
  std::string payload(4 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 % 251);
  std::string got;
  std::thread reader([&, fd = p->first.get()] { got = readToEnd(fd); });
  EXPECT_TRUE(WriteAll(p->second.get(), payload));
  p->second.reset();
  reader.join();
  EXPECT_EQ(got, payload);
}

TEST(WriteAll, FullNonBlockingPipeFailsOnceTheWaitRunsOut) {
  auto p = Pipe();
  ASSERT_TRUE(p) << p.error().message;
  const int w = p->second.get();
  ::fcntl(w, F_SETFL, ::fcntl(w, F_GETFL) | O_NONBLOCK);
  const std::string big(1 << 20, 'x');
  for (auto wait : {std::chrono::milliseconds(0), std::chrono::milliseconds(50)}) {
    errno = 0;
    EXPECT_FALSE(WriteAll(w, big, wait));
    EXPECT_EQ(errno, EAGAIN);
  }
  // Room made while it waits lets it finish.
  std::string got;
  std::thread reader([&, fd = p->first.get()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = readToEnd(fd);
  });
  EXPECT_TRUE(WriteAll(w, "end", std::chrono::seconds(10)));
  p->second.reset();
  reader.join();
  EXPECT_TRUE(got.ends_with("end"));
}

TEST(WriteAll, ASocketWhosePeerWentIsAnErrorNotASignal) {
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s), 0);
  Fd mine(s[0]);
  ::close(s[1]);
  errno = 0;
  EXPECT_FALSE(WriteAll(mine.get(), "hello"));  // SIGPIPE would end the test here
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace qev::desktop
