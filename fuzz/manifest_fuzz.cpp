// Whatever a release server sends, reading the manifest ends without a crash, and what it keeps
// is an object of the known fields no deeper than the limit: the copies and dumps made of it
// later recurse through it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/desktop/updates/manifest_read.h"

namespace {

using json = nlohmann::ordered_json;
using qev::desktop::updates::manifestDepthLimit;

// Measured with a stack of our own, not by recursion.
int depth(const json& root) {
  int deepest = 0;
  std::vector<std::pair<const json*, int>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [node, level] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const auto& child : *node) todo.emplace_back(&child, level + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  qev::desktop::updates::ManifestReadError why{};
  auto doc = qev::desktop::updates::ReadManifest(body, &why);
  if (!doc) {
    if (why == qev::desktop::updates::ManifestReadError::None) __builtin_trap();
    return 0;
  }
  const json& root = doc->Root;
  if (!root.is_object() || depth(root) > manifestDepthLimit) __builtin_trap();
  for (const auto& [key, value] : root.items()) {
    if (key != "schemaVersion" && key != "version" && key != "channel" && key != "name" &&
        key != "notes" && key != "publishedAt" && key != "artifacts" && key != "metadata") {
      __builtin_trap();
    }
  }
  json copy = root;  // as the release record does
  (void)copy.dump();
  return 0;
}
