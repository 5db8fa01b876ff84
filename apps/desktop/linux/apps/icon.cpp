#include "apps/desktop/linux/apps/icon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <mutex>

#include "apps/desktop/linux/apps/icon_theme.h"
#include "apps/desktop/linux/apps/symbol_icons.h"
#include "contrib/common/store_file.h"
#include "kernel/text.h"
#include "kernel/types.h"

namespace qev::desktop {

namespace {

constexpr std::size_t maxImageBytes = 2 * 1024 * 1024;
constexpr std::string_view notFound = "404 page not found";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A decimal integer with an optional sign and nothing else.
bool parseInt(std::string_view s, int& out) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  long long v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

// A name the icon theme could hold: letters, digits, ".", "-", "_" and "+", not starting with a
// dot, never a path.
bool iconNameLike(std::string_view s) {
  if (s.empty() || s.size() > 128 || s.front() == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_' || c == '+';
  });
}

IconSize withinBounds(IconSize s) {
  return {.Size = std::clamp(s.Size, IconSize::minSize, IconSize::maxSize),
          .Scale = std::clamp(s.Scale, 1, IconSize::maxScale)};
}

bool symbolKind(int kind) {
  return kind == kernel::IconSymbol || kind == kernel::IconTile;
}

void notFoundAnswer(Response& w) {
  w.Status = 404;
  w.Headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  w.Body.assign(notFound.begin(), notFound.end());
}

}  // namespace

std::string Response::Header(std::string_view name) const {
  for (const auto& [k, v] : Headers) {
    if (k == name) return v;
  }
  return {};
}

std::string QueryValue(std::string_view query, std::string_view key) {
  std::string k, v;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Semicolons no longer separate pairs; a pair holding one is dropped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!unescape(rawKey, k) || !unescape(rawValue, v)) continue;
    if (k == key) return v;
  }
  return {};
}

int parseIconKind(std::string_view text) {
  const std::string t = kernel::Lower(kernel::TrimSpace(text));
  if (t.empty() || t == "2" || t == "file") return kernel::IconFile;
  if (t == "3" || t == "bundle") return kernel::IconBundle;
  if (t == "symbol") return kernel::IconSymbol;
  int kind = 0;
  return parseInt(text, kind) ? kind : kernel::IconFile;
}

IconSize parseIconSize(std::string_view size, std::string_view scale) {
  IconSize out;
  int v = 0;
  if (parseInt(kernel::TrimSpace(size), v)) out.Size = v;
  if (parseInt(kernel::TrimSpace(scale), v)) out.Scale = v;
  return withinBounds(out);
}

Bytes readImageFile(const std::string& path) {
  static constexpr std::array<std::string_view, 6> extensions = {".gif", ".ico",  ".jpg",
                                                                 ".png", ".jpeg", ".webp"};
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return {};
  const std::string ext = asciiLower(std::string_view(path).substr(dot));
  if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) return {};
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return {};
  auto data = contrib::common::ReadRegularFile(path, maxImageBytes);
  if (!data || !*data || (*data)->empty()) return {};
  return Bytes((*data)->begin(), (*data)->end());
}

std::optional<Bytes> PictureCache::Get(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->bytes;
}

void PictureCache::Put(std::string key, Bytes bytes) {
  std::lock_guard lock(mu_);
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= it->second->bytes.size();
    recent_.erase(it->second);
    index_.erase(it);
  }
  if (bytes.size() > maxBytes_ || maxEntries_ == 0) return;
  bytes_ += bytes.size();
  recent_.push_front(entry{std::move(key), std::move(bytes)});
  index_.emplace(recent_.front().key, recent_.begin());
  while (recent_.size() > maxEntries_ || bytes_ > maxBytes_) {
    bytes_ -= recent_.back().bytes.size();
    index_.erase(recent_.back().key);
    recent_.pop_back();
  }
}

std::size_t PictureCache::Size() {
  std::lock_guard lock(mu_);
  return recent_.size();
}

std::size_t IconService::Cached() {
  return cache_.Size();
}

Bytes IconService::PNG(int kind, std::string_view ref, IconSize size) {
  const std::string trimmed = kernel::TrimSpace(ref);
  if (trimmed.empty() || kind == kernel::IconNone) return {};
  size = withinBounds(size);
  // Keyed by what is drawn: symbols, applications, and for every other kind a file's icon.
  const bool symbol = symbolKind(kind);
  const bool app = kind == kernel::IconBundle;
  std::string key = symbol ? "1" : app ? "3" : "2";
  key += '\0';
  key += std::to_string(size.Size) + "@" + std::to_string(size.Scale);
  key += '\0';
  key += trimmed;
  if (auto hit = cache_.Get(key)) return std::move(*hit);

  Bytes bytes;
  if (symbol) {
    // A name the table does not know may still be one of the theme's own.
    std::span<const std::string_view> names = SymbolIconNames(trimmed);
    const std::string_view own[] = {trimmed};
    if (names.empty() && iconNameLike(trimmed)) names = own;
    if (!names.empty() && renderers_.Themed) bytes = renderers_.Themed(names, size, true);
  } else if (app) {
    // Another platform's application: the icon of its counterpart here, if the table knows it.
    if (auto names = BundleIconNames(trimmed); !names.empty() && renderers_.Themed) {
      bytes = renderers_.Themed(names, size, false);
    }
    if (bytes.empty() && renderers_.App) bytes = renderers_.App(trimmed, size);
  } else {
    if (renderers_.File) bytes = renderers_.File(trimmed, size);
    if (bytes.empty()) bytes = readImageFile(trimmed);
  }
  if (bytes.empty()) return {};
  cache_.Put(std::move(key), bytes);
  return bytes;
}

void IconService::Serve(Response& w, const Request& r) {
  if (r.Method != "GET" && r.Method != "HEAD") {
    w.Status = 405;
    w.Headers.clear();
    w.Body.clear();
    return;
  }
  const std::string ref = kernel::TrimSpace(QueryValue(r.Query, "ref"));
  const int kind = parseIconKind(QueryValue(r.Query, "kind"));
  const IconSize size = parseIconSize(QueryValue(r.Query, "size"), QueryValue(r.Query, "scale"));
  Bytes bytes = PNG(kind, ref, size);
  if (bytes.empty()) {
    notFoundAnswer(w);
    return;
  }
  w.Status = 200;
  // Image files of other formats go out as "image/png" too; the page only draws them.
  w.Headers = {{"Content-Type", "image/png"},
               {"Cache-Control", "public, max-age=86400"},
               {"Content-Length", std::to_string(bytes.size())}};
  if (r.Method == "HEAD") {
    w.Body.clear();
  } else {
    w.Body = std::move(bytes);
  }
}

Handler IconService::Middleware(Handler next) {
  return [this, next = std::move(next)](Response& w, const Request& r) {
    if (r.Path == "/icon") {
      Serve(w, r);
    } else if (next) {
      next(w, r);
    } else {
      notFoundAnswer(w);
    }
  };
}

IconService& Icons() {
  // Never destroyed: request threads may still use it while the process exits.
  static IconService* service = new IconService(IconRenderers{
      .File = [](const std::string& path,
                 IconSize size) { return fileIconPNG(path, size.Size, size.Scale); },
      .App = [](const std::string& id,
                IconSize size) { return appIconPNG(id, size.Size, size.Scale); },
      .Themed = [](std::span<const std::string_view> names, IconSize size,
                   bool symbolic) { return themedIconPNG(names, size.Size, size.Scale, symbolic); },
  });
  return *service;
}

Bytes IconPNG(int kind, std::string_view ref, IconSize size) {
  return Icons().PNG(kind, ref, size);
}
void ServeIcon(Response& w, const Request& r) {
  Icons().Serve(w, r);
}
Handler IconMiddleware(Handler next) {
  return Icons().Middleware(std::move(next));
}

}  // namespace qev::desktop
