#pragma once

// The icon route "/icon": PNG bytes for rows whose icon is a file (kind 2), an application
// (kind 3) or a symbol (kinds 1 and 5, drawn from the icon theme through symbol_icons.h), at the
// size and scale the page asks for, cached for the life of the process. Written against a small
// request record so the page's own scheme and the automation server share it.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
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

// "kind" as the page sends it: empty, "2" or "file" give 2; "3" or "bundle" give 3; "symbol"
// gives 1; otherwise the text as a decimal integer, or 2.
int parseIconKind(std::string_view text);

// The square an icon is drawn into: Size points a side at Scale pixels a point.
struct IconSize {
  static constexpr int defaultSize = 64;
  static constexpr int minSize = 8;
  static constexpr int maxSize = 256;
  static constexpr int maxScale = 4;

  int Size = defaultSize;
  int Scale = 1;

  int Pixels() const { return Size * Scale; }
  bool operator==(const IconSize&) const = default;
};

// "size" and "scale" as the page sends them: decimal integers, each clamped to its bounds; a
// missing or unreadable one is its default.
IconSize parseIconSize(std::string_view size, std::string_view scale);

// The whole file when it is an image (by extension) at an absolute path, a regular file of 1
// byte to 2 MiB; empty otherwise. Never blocks on a pipe or device put there.
Bytes readImageFile(const std::string& path);

// Encoded pictures by key, the most recently used kept: at most maxEntries of them and maxBytes
// together. Safe from any thread.
class PictureCache {
 public:
  PictureCache(std::size_t maxEntries, std::size_t maxBytes)
      : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

  std::optional<Bytes> Get(const std::string& key);
  // A picture larger than the whole cache is not kept.
  void Put(std::string key, Bytes bytes);
  std::size_t Size();

 private:
  struct entry {
    std::string key;
    Bytes bytes;
  };

  const std::size_t maxEntries_;
  const std::size_t maxBytes_;
  std::mutex mu_;
  // Most recently used first. The map points into the list.
  std::list<entry> recent_;
  std::unordered_map<std::string_view, std::list<entry>::iterator> index_;
  std::size_t bytes_ = 0;
};

// Where icons come from; empty results mean no icon.
struct IconRenderers {
  std::function<Bytes(const std::string& path, IconSize size)> File;
  std::function<Bytes(const std::string& desktopID, IconSize size)> App;
  // The first of names the icon theme has; symbolic ones are drawn in one colour, and a
  // symbolic variant is preferred when symbolic is set.
  std::function<Bytes(std::span<const std::string_view> names, IconSize size, bool symbolic)>
      Themed;
};

// The route and its cache. The program uses the process-wide instance behind IconPNG,
// ServeIcon and IconMiddleware; tests make their own with stand-in renderers.
class IconService {
 public:
  // The cache keeps the most recently used answers: at most this many, and this many bytes.
  static constexpr std::size_t defaultMaxEntries = 512;
  static constexpr std::size_t defaultMaxBytes = 32 * 1024 * 1024;

  explicit IconService(IconRenderers renderers, std::size_t maxEntries = defaultMaxEntries,
                       std::size_t maxBytes = defaultMaxBytes)
      : renderers_(std::move(renderers)), cache_(maxEntries, maxBytes) {}

  Bytes PNG(int kind, std::string_view ref, IconSize size = {});
  void Serve(Response& w, const Request& r);
  // Sends exactly "/icon" to Serve and everything else to next. The service must outlive it.
  Handler Middleware(Handler next);
  // Answers held in the cache now.
  std::size_t Cached();

 private:
  IconRenderers renderers_;
  PictureCache cache_;  // only successes
};

// The process-wide service, drawing from the desktop icon theme (icon_theme.h).
IconService& Icons();
Bytes IconPNG(int kind, std::string_view ref, IconSize size = {});
void ServeIcon(Response& w, const Request& r);
Handler IconMiddleware(Handler next);

}  // namespace qev::desktop
