#pragma once

// One Qev per user: the running program listens on a Unix socket in the user's runtime folder;
// a later `qev` hands its request over that socket and exits. Only the same user may talk on
// it, in either direction. No GTK here: a request is answered before any toolkit starts.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "apps/desktop/linux/fd.h"
#include "kernel/error.h"

namespace qev::desktop {

// The socket's path: "qev.sock" in $XDG_RUNTIME_DIR; an error when that is not set or not an
// absolute path.
Expected<std::string> InstanceSocketPath(
    const std::function<std::optional<std::string>(const std::string&)>& env);

// Whether path may be used as the instance socket by the user uid: nothing there, or a socket
// that uid owns. Anything else (a socket of another user, a file, a folder, a link) is an
// error that says what is there and what to do.
Status CheckSocketPath(const std::string& path, uid_t uid);

// The requests the running program takes.
inline constexpr const char* requestShow = "show";
inline constexpr const char* requestHide = "hide";
inline constexpr const char* requestToggle = "toggle";

// Hands request to the program listening at path and waits (bounded) for its answer. True
// once it has taken the request; false when no program listens there (no socket, or a stale
// one); an error when the path is unsafe, the listener is another user, or it did not answer.
Expected<bool> SendRequest(const std::string& path, const std::string& request);

class InstanceServer {
 public:
  // Called on the server's own thread with each well-formed request; returns once the request
  // is handed on (the sender waits for that).
  using Handler = std::function<void(const std::string& request)>;

  // Takes the socket path: checks it, replaces a stale socket and listens, mode 0600. An error
  // when the path is unsafe or another program answers there already.
  static Expected<std::unique_ptr<InstanceServer>> Listen(const std::string& path);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts answering on a thread of its own; connections made before wait in the backlog.
  void Start(Handler handler);
  // Stops answering and removes the socket; also done on destruction.
  void Stop();

 private:
  InstanceServer(std::string path, Fd fd, Fd wake, dev_t dev, ino_t ino);
  void serve(std::stop_token stop);
  void answer(int conn, const std::string& request);

  std::string path_;
  Fd fd_;
  Fd wake_;  // an eventfd that ends the wait for connections
  dev_t dev_;
  ino_t ino_;
  Handler handler_;
  std::jthread thread_;
};

}  // namespace qev::desktop
