#include "apps/desktop/cli/instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/desktop/test_util.h"

namespace qev::desktop {
namespace {

using testing::TempDir;

// A socket file with nobody listening, as a program that crashed leaves it.
void staleSocket(const std::string& path) {
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
}

TEST(Instance, SocketPathNeedsAnAbsoluteRuntimeFolder) {
  auto env = [](std::optional<std::string> v) {
    return [v](const std::string& name) {
      return name == "XDG_RUNTIME_DIR" ? v : std::optional<std::string>();
    };
  };
  EXPECT_EQ(InstanceSocketPath(env("/run/user/1000/")).value(), "/run/user/1000/qev.sock");
  EXPECT_FALSE(InstanceSocketPath(env(std::nullopt)));
  EXPECT_FALSE(InstanceSocketPath(env("")));
  EXPECT_FALSE(InstanceSocketPath(env("run/user")));
}

TEST(Instance, CheckSocketPathRefusesWhatIsNotOurSocket) {
  TempDir dir;
  const uid_t me = ::geteuid();
  std::ofstream(dir / "file") << "x";
  ::mkdir((dir / "folder").c_str(), 0700);
  staleSocket(dir / "sock");
  ::symlink((dir / "sock").c_str(), (dir / "link").c_str());
  struct Case {
    std::string path;
    uid_t uid;
    std::string error;  // empty: accepted
  } cases[] = {
      {dir / "missing", me, ""},
      {dir / "sock", me, ""},
      {dir / "sock", me + 1, "belongs to another user"},
      {dir / "file", me, "is not a socket"},
      {dir / "folder", me, "is not a socket"},
      {dir / "link", me, "is not a socket"},
  };
  for (const auto& c : cases) {
    Status st = CheckSocketPath(c.path, c.uid);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.path << ": " << st.error().message;
    } else {
      ASSERT_FALSE(st) << c.path;
      EXPECT_NE(st.error().message.find(c.error), std::string::npos) << st.error().message;
      EXPECT_NE(st.error().message.find(c.path), std::string::npos) << st.error().message;
    }
  }
}

TEST(Instance, RequestsReachTheRunningProgram) {
  TempDir dir;
  const std::string path = dir / "qev.sock";
  EXPECT_EQ(SendRequest(path, requestShow).value(), false);  // nobody runs

  auto server = InstanceServer::Listen(path);
  ASSERT_TRUE(server) << server.error().message;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::mutex mu;
  std::vector<std::string> got;
  (*server)->Start([&](const std::string& r) {
    std::lock_guard lock(mu);
    got.push_back(r);
  });
  EXPECT_EQ(SendRequest(path, requestToggle).value(), true);
  EXPECT_EQ(SendRequest(path, requestHide).value(), true);
  EXPECT_FALSE(SendRequest(path, "format-disk"));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(got, (std::vector<std::string>{requestToggle, requestHide}));
  }

  // A second program does not take the path over.
  EXPECT_FALSE(InstanceServer::Listen(path));

  (*server)->Stop();
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(SendRequest(path, requestShow).value(), false);
}

// Connections that say nothing, or half a request, do not hold up the next program's request:
// it is answered while they still wait.
TEST(Instance, SilentClientsHoldUpNoOne) {
  TempDir dir;
  const std::string path = dir / "qev.sock";
  auto server = InstanceServer::Listen(path);
  ASSERT_TRUE(server) << server.error().message;
  (*server)->Start([](const std::string&) {});

  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (i % 2) {
      ASSERT_EQ(::send(s, "tog", 3, 0), 3);
    }
    silent.push_back(s);
  }
  EXPECT_EQ(SendRequest(path, requestToggle).value(), true);
  for (int s : silent) {
    pollfd p{.fd = s, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the server let a waiting client go before answering";
    ::close(s);
  }
}

TEST(Instance, StaleSocketIsReplacedAndUnsafePathsRefused) {
  TempDir dir;
  staleSocket(dir / "qev.sock");
  EXPECT_EQ(SendRequest(dir / "qev.sock", requestShow).value(), false);
  auto server = InstanceServer::Listen(dir / "qev.sock");
  ASSERT_TRUE(server) << server.error().message;
  (*server)->Start([](const std::string&) {});
  EXPECT_EQ(SendRequest(dir / "qev.sock", requestShow).value(), true);

  std::ofstream(dir / "file") << "precious";
  EXPECT_FALSE(InstanceServer::Listen(dir / "file"));
  EXPECT_FALSE(SendRequest(dir / "file", requestShow));
  std::ifstream in(dir / "file");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "precious");
}

}  // namespace
}  // namespace qev::desktop
