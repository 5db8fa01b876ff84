#pragma once

// The icon route "/icon": PNG bytes for rows whose icon is a file (kind 2) or an application
// (kind 3), cached for the life of the process. Written against a small request record so the
// page's own scheme and the automation server share it.

#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ports/host.h"

namespace qev::desktop {

using ports::Bytes;

struct Request {
  std::string Method;  // "GET", "HEAD", ...
  std::string Path;    // the decoded path, such as "/icon"
  std::string Query;   // the raw query, without "?"
};

struct Response {
  int Status = 200;
  std::vector<std::pair<std::string, std::string>> Headers;
  Bytes Body;

  // The first header of that name (exact case), empty when missing.
  std::string Header(std::string_view name) const;
};

using Handler = std::function<void(Response&, const Request&)>;

// The first value of key in a raw query, decoded ("+" is a space); empty when missing. Pairs
// that do not decode are skipped.
std::string QueryValue(std::string_view query, std::string_view key);

// "kind" as the page sends it: empty, "2" or "file" give 2; "3" or "bundle" give 3; otherwise
// the text as a decimal integer, or 2.
int parseIconKind(std::string_view text);

// The whole file when it is an image (by extension) at an absolute path, a regular file of 1
// byte to 2 MiB; empty otherwise.
Bytes readImageFile(const std::string& path);

// Where icons come from; empty results mean no icon.
struct IconRenderers {
  std::function<Bytes(const std::string& path, int size)> File;
  std::function<Bytes(const std::string& desktopID, int size)> App;
};

// The route and its cache. The program uses the process-wide instance behind IconPNG,
// ServeIcon and IconMiddleware; tests make their own with stand-in renderers.
class IconService {
 public:
  explicit IconService(IconRenderers renderers) : renderers_(std::move(renderers)) {}

  Bytes PNG(int kind, std::string_view ref);
  void Serve(Response& w, const Request& r);
  // Sends exactly "/icon" to Serve and everything else to next. The service must outlive it.
  Handler Middleware(Handler next);

 private:
  IconRenderers renderers_;
  std::shared_mutex mu_;
  std::unordered_map<std::string, Bytes> cache_;  // only successes, never evicted
};

// The process-wide service, drawing from the desktop icon theme (icon_linux.h).
IconService& Icons();
Bytes IconPNG(int kind, std::string_view ref);
void ServeIcon(Response& w, const Request& r);
Handler IconMiddleware(Handler next);

}  // namespace qev::desktop
