#include "apps/desktop/ui/assets.h"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <utility>

#include "apps/desktop/linux/glib_ptr.h"
#include "kernel/text.h"

extern "C" GResource* qev_page_get_resource(void);

namespace qev::desktop {

namespace {

constexpr std::string_view prefix = "/qev/app";

void notFound(Response& w) {
  static constexpr std::string_view text = "404 page not found\n";
  w.Status = 404;
  w.Headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  w.Body.assign(text.begin(), text.end());
}

}  // namespace

std::string MimeType(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types = {{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string ext = kernel::Lower(path.substr(dot));
  for (const auto& [e, type] : types) {
    if (ext == e) return std::string(type);
  }
  return "application/octet-stream";
}

std::string WithCSP(std::string_view html) {
  const std::string lower = kernel::Lower(html);
  std::size_t head = lower.find("<head");
  // "<head>" or "<head ...>", not "<header>".
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' &&
         lower[head + 5] != ' ' && lower[head + 5] != '\n' && lower[head + 5] != '\t') {
    head = lower.find("<head", head + 5);
  }
  if (head == std::string::npos) return std::string(html);
  const std::size_t close = lower.find('>', head);
  if (close == std::string::npos) return std::string(html);
  std::string out(html.substr(0, close + 1));
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += pageCSP;
  out += "\" />";
  out += html.substr(close + 1);
  return out;
}

void ServeAsset(Response& w, const Request& r) {
  std::string path = r.Path.empty() || r.Path == "/" ? "/index.html" : r.Path;
  // Folders are not pages; GResource would otherwise find "/index.html/" too.
  if (path.front() != '/' || path.back() == '/' || path.find('\0') != std::string::npos) {
    notFound(w);
    return;
  }
  const std::string name = std::string(prefix) + path;
  BytesRef data(g_resource_lookup_data(qev_page_get_resource(), name.c_str(),
                                       G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!data) {
    notFound(w);
    return;
  }
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(data.get(), &size));
  const std::string type = MimeType(path);
  w.Status = 200;
  w.Headers = {{"Content-Type", type}};
  if (type == "text/html") {
    std::string html = WithCSP(std::string_view(bytes, size));
    w.Headers.emplace_back("Content-Security-Policy", std::string(pageCSP));
    w.Body.assign(html.begin(), html.end());
  } else {
    w.Body.assign(bytes, bytes + size);
  }
}

Handler PageHandler() {
  return IconMiddleware(ServeAsset);
}

}  // namespace qev::desktop
