#pragma once

// The automation server's HTTP server: the library's server with connections served our way.
// Every connection waits in one waiting room (a poll over all of them) until a request has
// arrived, and only then takes a worker, so idle and slow clients cost a worker nothing; Nagle
// is off, and each response is sent whole.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "apps/desktop/linux/fd.h"

namespace qev::desktop {

// The driver sends short texts; no request may carry a larger body, however it is sent.
inline constexpr std::size_t maxRequestBody = 8 * 1024;

// From a handler of a LoopbackServer: the connection ends after this response (a body left
// unread would otherwise be taken for the next request).
void EndConnection(httplib::Response& res);

class LoopbackServer final : public httplib::Server {
 public:
  LoopbackServer();
  ~LoopbackServer() override;

  // Once bound: the library listens with a backlog of 5, and a burst of connections beyond
  // what its accept loop has taken in would wait a second or more for the client's retry.
  void WidenBacklog();

 private:
  struct waiting {
    int sock;
    std::string buf;  // what has come of the next request
    std::chrono::steady_clock::time_point deadline;
  };

  bool process_and_close_socket(socket_t sock) override;
  void wait(int sock, std::string buf);
  void wakeRoom();
  void serveConnection(int sock, std::string buf);
  void waitingRoom(std::stop_token stop);
  static bool takeIn(waiting& c);

  httplib::ThreadPool workers_;
  Fd wake_;  // an eventfd: new arrivals, or stop
  std::mutex mu_;
  std::vector<waiting> arrivals_;  // guarded by mu_
  bool closed_ = false;            // guarded by mu_
  std::jthread room_;
};

}  // namespace qev::desktop
