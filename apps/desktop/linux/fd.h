#pragma once

// File descriptors: an owner that closes its descriptor, close-on-exec pipes, and writing a
// whole buffer. Small POSIX pieces, free of the toolkit, so the front `qev` can use them too.

#include <chrono>
#include <string_view>
#include <utility>

#include "kernel/error.h"

namespace qev::desktop {

// Owns one descriptor and closes it when it goes, is reset or is assigned another; -1 owns
// none. Moves, never copies.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  explicit operator bool() const { return open(); }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes what it holds and takes fd instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A pipe, {read end, write end}, both close-on-exec and never 0, 1 or 2: a child's dup2 onto
// its standard streams cannot meet one of them there (possible when this program runs with a
// standard stream closed). On failure the error reads "pipe: <reason>" and errno still tells
// why.
Expected<std::pair<Fd, Fd>> Pipe();

// Writes all of data to fd, going on after interruptions and short writes. On a socket a peer
// that has gone is an EPIPE error, never SIGPIPE; elsewhere the caller decides about SIGPIPE.
// A non-blocking fd that is full is waited on, up to wait in all; with no wait that fails at
// once. False on failure, with errno telling why (EAGAIN when the wait ran out).
bool WriteAll(int fd, std::string_view data,
              std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace qev::desktop
