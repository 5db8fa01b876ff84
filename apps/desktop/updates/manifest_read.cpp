#include "apps/desktop/updates/manifest_read.h"

#include <algorithm>
#include <array>
#include <string>

namespace qev::desktop::updates {

namespace {

using json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 8> topFields = {
    "schemaVersion", "version", "channel", "name", "notes", "publishedAt", "artifacts", "metadata"};
constexpr std::array<std::string_view, 10> artifactFields = {
    "url",  "filename",   "filetype", "size",          "platform",
    "arch", "digestAlgo", "digest",   "signatureAlgo", "signature"};

template <std::size_t N>
bool known(const std::array<std::string_view, N>& fields, const json& key) {
  if (!key.is_string()) return false;
  const auto& k = key.get_ref<const std::string&>();
  return std::find(fields.begin(), fields.end(), k) != fields.end();
}

}  // namespace

std::optional<ManifestDocument> ReadManifest(std::string_view body, ManifestReadError* error) {
  // The parser walks the text without recursion; this callback stops it from building anything
  // deeper than the limit, and drops the fields nobody reads before they are built. Depth here
  // counts the containers around an event: the manifest's own keys are at 1, an artifact's at 3.
  bool tooDeep = false;
  std::string top;  // the manifest key whose value is being read
  auto keep = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth >= manifestDepthLimit) {
      tooDeep = true;
      return false;
    }
    if (event != json::parse_event_t::key) return true;
    if (depth == 1) {
      top = parsed.is_string() ? parsed.get<std::string>() : std::string();
      return known(topFields, parsed);
    }
    if (depth == 3 && top == "artifacts") return known(artifactFields, parsed);
    return true;
  };
  json root = json::parse(body, keep, false);
  ManifestReadError why = ManifestReadError::None;
  if (tooDeep)
    why = ManifestReadError::TooDeep;
  else if (root.is_discarded())
    why = ManifestReadError::NotJSON;
  else if (!root.is_object())
    why = ManifestReadError::NotObject;
  if (error) *error = why;
  if (why != ManifestReadError::None) return std::nullopt;
  return ManifestDocument{std::move(root)};
}

}  // namespace qev::desktop::updates
