#pragma once

// The loopback control server an outside driver uses to type, press keys, read the view, fetch
// icons and list the catalog. Started only when QEV_E2E is exactly "1".

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/linux/apps/icon.h"
#include "kernel/types.h"

namespace httplib {
class Server;
}

namespace qev::desktop {

inline constexpr int automationPort = 19876;

// True only for exactly "1".
bool AutomationWanted(const char* qevE2E);

// One installed application as "/catalog" lists it.
struct CatalogHit {
  std::string Name;
  std::string Path;
};

// What the routes act on. Input and Key may wait while the launcher's queue is full; they run
// on the server's request tasks.
struct AutomationDeps {
  std::function<void(std::string text)> Input;
  std::function<void(int code)> Key;
  std::function<kernel::View()> LastView;
  Handler Icon;
  std::function<std::vector<CatalogHit>()> Installed;  // empty: no catalog yet, no entries
};

// "/key"'s code: an optional sign and decimal digits that fit an int; anything else is 0.
int parseKeyCode(std::string_view text);

class AutomationServer {
 public:
  explicit AutomationServer(AutomationDeps deps);
  ~AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;

  // Binds host:port (port 0: a free one) and serves on a task of its own until Stop. False,
  // and nothing runs, when the address cannot be bound.
  bool Start(const std::string& host = "127.0.0.1", int port = automationPort);
  int Port() const { return port_; }
  // Closes the listener and waits for the requests being served.
  void Stop();

 private:
  // Every route, and the checks ahead of them.
  void route(httplib::Server& server);

  AutomationDeps deps_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<bool> listenEnded_ = false;
  std::jthread thread_;
};

}  // namespace qev::desktop
