#include "apps/desktop/linux/fd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qev::desktop {

void Fd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

Expected<std::pair<Fd, Fd>> Pipe() {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) {
    const int e = errno;
    auto err = Fail(std::string("pipe: ") + std::strerror(e));
    errno = e;
    return err;
  }
  Fd ends[2] = {Fd(p[0]), Fd(p[1])};
  for (Fd& end : ends) {
    if (end.get() < 3) {
      const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, 3);
      const int e = errno;
      end.reset(moved);
      if (!end) {
        auto err = Fail(std::string("pipe: ") + std::strerror(e));
        errno = e;
        return err;
      }
    }
  }
  return std::pair(std::move(ends[0]), std::move(ends[1]));
}

bool WriteAll(int fd, std::string_view data, std::chrono::milliseconds wait) {
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + wait;
  bool socket = true;  // until the descriptor says otherwise
  while (!data.empty()) {
    ssize_t n = socket ? ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) : -1;
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (!socket) n = ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      errno = EIO;  // nothing taken of a non-empty buffer: no progress will come
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Full: wait for room within what is left of the wait.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (r > 0 || (r < 0 && errno == EINTR)) continue;
    if (r == 0) errno = EAGAIN;
    return false;
  }
  return true;
}

}  // namespace qev::desktop
