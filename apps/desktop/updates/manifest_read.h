#pragma once

// Reading the manifest's JSON. A manifest comes from the network: its nesting is bounded while
// it is parsed, and only the fields the updater uses are kept, so that nothing later (a copy, a
// dump for the page) walks a structure deeper than the limit. Free of <expected>, so that the
// fuzzer builds it with clang.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qev::desktop::updates {

// Objects and arrays inside one another, the manifest itself included.
inline constexpr int manifestDepthLimit = 32;

struct ManifestDocument {
  nlohmann::ordered_json Root;  // an object with the known fields only
};

enum class ManifestReadError { None, NotJSON, NotObject, TooDeep };

// The document, or none with the reason in error.
std::optional<ManifestDocument> ReadManifest(std::string_view body, ManifestReadError* error);

}  // namespace qev::desktop::updates
