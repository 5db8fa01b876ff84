#include "apps/desktop/updates/net.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace qev::desktop::updates {

namespace {

// Redirects stay on the web; nothing else curl speaks is wanted here.
constexpr const char* webProtocols = "http,https";
constexpr long maxRedirects = 5;
constexpr auto connectTimeout = std::chrono::seconds(30);
// A stalled download ends instead of holding the updater busy for ever.
constexpr long lowSpeedBytes = 1;
constexpr long lowSpeedSeconds = 60;

struct Easy {
  CURL* h;
  curl_slist* headers = nullptr;
  Easy() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    h = curl_easy_init();
  }
  ~Easy() {
    curl_slist_free_all(headers);
    if (h) curl_easy_cleanup(h);
  }
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
};

struct Transfer {
  std::stop_token stop;
  std::function<bool(std::string_view)> data;
  std::function<void(std::int64_t, std::int64_t)> progress;
  CURL* h = nullptr;
  bool refused = false;  // data() said no
};

std::size_t onWrite(char* ptr, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return size * n;  // error bodies are dropped
  if (!t->data(std::string_view(ptr, size * n))) {
    t->refused = true;
    return 0;
  }
  return size * n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->stop.stop_requested()) return 1;
  if (t->progress) t->progress(dlnow, dltotal);
  return 0;
}

Status setup(Easy& e, const std::string& url, const std::string& caFile, Transfer& t) {
  if (!e.h) return Fail("cannot start a transfer");
  t.h = e.h;
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, webProtocols);
  // What starts on https is never redirected to plain http.
  const bool secure = std::string_view(url).substr(0, 6) == "https:";
  curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : webProtocols);
  if (!caFile.empty()) curl_easy_setopt(e.h, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(connectTimeout).count()));
  curl_easy_setopt(e.h, CURLOPT_USERAGENT, "qev-updater");
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);
  return Ok();
}

Expected<long> perform(Easy& e, const Transfer& t) {
  CURLcode rc = curl_easy_perform(e.h);
  if (rc != CURLE_OK) {
    if (t.stop.stop_requested()) return Fail("cancelled");
    if (t.refused) return Fail("transfer refused");
    return Fail(curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

Expected<Response> Fetch(const std::string& url, const std::vector<std::string>& headers,
                         std::chrono::milliseconds timeout, std::size_t maxBytes,
                         const std::string& caFile, std::stop_token stop) {
  Easy e;
  Response out;
  bool tooLarge = false;
  Transfer t{.stop = stop, .data = [&](std::string_view chunk) {
               if (out.Body.size() + chunk.size() > maxBytes) {
                 tooLarge = true;
                 return false;
               }
               out.Body.append(chunk);
               return true;
             }};
  if (auto ok = setup(e, url, caFile, t); !ok) return std::unexpected(ok.error());
  for (const auto& h : headers) e.headers = curl_slist_append(e.headers, h.c_str());
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  auto status = perform(e, t);
  if (tooLarge) return Fail(fmt::format("body larger than {} bytes", maxBytes));
  if (!status) return std::unexpected(status.error());
  out.Status = *status;
  return out;
}

Expected<long> Download(const std::string& url, const DownloadHooks& hooks,
                        const std::string& caFile, std::stop_token stop) {
  Easy e;
  Transfer t{.stop = stop, .data = hooks.Data, .progress = hooks.Progress};
  if (auto ok = setup(e, url, caFile, t); !ok) return std::unexpected(ok.error());
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytes);
  curl_easy_setopt(e.h, CURLOPT_LOW_SPEED_TIME, lowSpeedSeconds);
  return perform(e, t);
}

std::string WithQuery(const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string out = url;
  auto hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  char sep = out.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : keys) {
    char* ek = curl_easy_escape(nullptr, k.c_str(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(nullptr, v.c_str(), static_cast<int>(v.size()));
    out += fmt::format("{}{}={}", sep, ek ? ek : "", ev ? ev : "");
    curl_free(ek);
    curl_free(ev);
    sep = '&';
  }
  return out + fragment;
}

}  // namespace qev::desktop::updates
