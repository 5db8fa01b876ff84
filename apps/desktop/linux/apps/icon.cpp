#include "apps/desktop/linux/apps/icon.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <mutex>

#include "apps/desktop/linux/apps/icon_theme.h"
#include "contrib/common/store_file.h"
#include "kernel/text.h"
#include "kernel/types.h"

namespace qev::desktop {

namespace {

constexpr std::size_t maxImageBytes = 2 * 1024 * 1024;
constexpr int iconSize = 64;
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
  int kind = 0;
  return parseInt(text, kind) ? kind : kernel::IconFile;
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

Bytes IconService::PNG(int kind, std::string_view ref) {
  const std::string trimmed = kernel::TrimSpace(ref);
  if (trimmed.empty() || kind == kernel::IconNone || kind == kernel::IconSymbol) return {};
  // Keyed by what is drawn: every kind other than an application draws a file's icon.
  const bool app = kind == kernel::IconBundle;
  std::string key = app ? "3" : "2";
  key += '\0';
  key += trimmed;
  if (auto hit = cache_.Get(key)) return std::move(*hit);

  Bytes bytes;
  if (app) {
    if (renderers_.App) bytes = renderers_.App(trimmed, iconSize);
  } else {
    if (renderers_.File) bytes = renderers_.File(trimmed, iconSize);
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
  Bytes bytes = PNG(kind, ref);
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
  static IconService* service = new IconService(IconRenderers{fileIconPNG, appIconPNG});
  return *service;
}

Bytes IconPNG(int kind, std::string_view ref) {
  return Icons().PNG(kind, ref);
}
void ServeIcon(Response& w, const Request& r) {
  Icons().Serve(w, r);
}
Handler IconMiddleware(Handler next) {
  return Icons().Middleware(std::move(next));
}

}  // namespace qev::desktop
