#pragma once

// What the snippets and quick-links stores share: their JSON file form, reading it, replacing
// it atomically, and the identifiers they give their entries.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/error.h"

namespace qev::contrib::common {

using json = nlohmann::ordered_json;

// Encodes v with the standard escapes plus "<", ">" and "&" as \u003c, \u003e and \u0026.
// With indent, every level is indented by two spaces and there is no trailing line feed; an
// empty array is "[]". Invalid UTF-8 in strings becomes U+FFFD.
std::string Marshal(const json& v, bool indent);

// Parses text as one JSON value; the error names what is wrong and where.
Expected<json> Parse(std::string_view text);

// Calls each for every element of a JSON array, stopping at its first error. null is an empty
// array; any other non-array value is an error.
Status DecodeArray(const json& v, const std::function<Status(const json&)>& each);

// Fills string fields from a JSON object: key names are matched without regard to letter case,
// unknown keys are ignored, missing or null ones leave the field as it is, and a value of
// another type is an error. null counts as an empty object.
Status DecodeStringFields(const json& v,
                          std::initializer_list<std::pair<std::string_view, std::string*>> fields);

// The whole file; nullopt when it does not exist, an error when it exists but cannot be read.
Expected<std::optional<std::string>> ReadFile(const std::string& path);

// Whether asking for the path's status says that it does not exist.
bool Missing(const std::string& path);

// Replaces the file at path with data so that a crash or a failed write leaves either the old
// file or the new one whole: a temporary file in the same folder is written and synced, then
// renamed over path. Missing folders are created (mode 755); the file gets mode 644. A symbolic
// link at path is followed, so the file it points to is replaced and the link stays.
Status WriteFileAtomic(const std::string& path, std::string_view data);

// A random UUID in upper case with dashes (36 characters, version 4).
std::string NewID();

// Gives a fresh NewID to every entry whose identifier is empty or repeats an earlier one, so
// that each entry can be told apart by its identifier.
void FillMissingIDs(const std::vector<std::string*>& ids);

}  // namespace qev::contrib::common
