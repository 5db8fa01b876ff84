#pragma once

// HTTP(S) through libcurl: a bounded fetch for the manifest and a streamed download for
// artifacts. Both give up when their stop token is triggered.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/error.h"

namespace qev::desktop::updates {

struct Response {
  long Status = 0;
  std::string Body;
};

// GET with the given headers; the whole exchange is limited to timeout. A body larger than
// maxBytes is an error. Errors carry curl's text of the cause. caFile, when not empty, is the
// only authority trusted for https (tests name their own); otherwise the system's are.
Expected<Response> Fetch(const std::string& url, const std::vector<std::string>& headers,
                         std::chrono::milliseconds timeout, std::size_t maxBytes,
                         const std::string& caFile, std::stop_token stop);

struct DownloadHooks {
  // Each chunk of a 2xx body, in order; false aborts the transfer.
  std::function<bool(std::string_view)> Data;
  // Bytes received and expected (0 when unknown), whenever curl reports progress.
  std::function<void(std::int64_t written, std::int64_t total)> Progress;
};

// GET of url, streaming the body to hooks. Returns the HTTP status; non-2xx bodies are not
// handed to Data.
Expected<long> Download(const std::string& url, const DownloadHooks& hooks,
                        const std::string& caFile, std::stop_token stop);

// url with the query keys added, encoded.
std::string WithQuery(const std::string& url,
                      const std::vector<std::pair<std::string, std::string>>& keys);

}  // namespace qev::desktop::updates
