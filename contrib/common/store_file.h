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

#include "contrib/common/log.h"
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
using FieldTargets = std::vector<std::pair<std::string_view, std::string*>>;
Status DecodeStringFields(const json& v, const FieldTargets& fields);

// The whole of the regular file at path (links followed), read so that nothing else found
// there can stall or flood the reader: a pipe, device, socket or folder is an error without
// being read, and so is a file larger than limit bytes. nullopt when nothing is there (a
// dangling link included).
Expected<std::optional<std::string>> ReadRegularFile(const std::string& path, std::size_t limit);

// Stores are small; anything larger is not one of ours.
inline constexpr std::size_t storeFileLimit = 8 * 1024 * 1024;

// ReadRegularFile with the store limit.
Expected<std::optional<std::string>> ReadFile(const std::string& path);

// Whether asking for the path's status says that it does not exist.
bool Missing(const std::string& path);

// Replaces the file at path with data so that a crash or a failed write leaves either the old
// file or the new one whole: a temporary file in the same folder is written and synced, then
// renamed over path. Missing folders are created (mode 755); the file gets mode 644. A symbolic
// link at path is followed, so the file it points to is written (created when the link dangles
// into an existing folder) and the link stays. Anything but a regular file at the end is left
// alone with an error.
Status WriteFileAtomic(const std::string& path, std::string_view data);

// A random UUID in upper case with dashes (36 characters, version 4).
std::string NewID();

// Gives a fresh NewID to every entry whose identifier is empty or repeats an earlier one, so
// that each entry can be told apart by its identifier.
void FillMissingIDs(const std::vector<std::string*>& ids);

// ---- a store's list of records with string fields, as one JSON file ----

// A record's string fields and their keys, in file order.
template <class T>
using Fields = std::initializer_list<std::pair<std::string_view, std::string T::*>>;

template <class T>
Expected<std::vector<T>> DecodeList(std::string_view text, Fields<T> fields) {
  auto doc = Parse(text);
  if (!doc) return std::unexpected(doc.error());
  std::vector<T> out;
  auto st = DecodeArray(*doc, [&](const json& e) -> Status {
    T item;
    FieldTargets targets;
    for (const auto& [key, member] : fields) targets.emplace_back(key, &(item.*member));
    Status decoded = DecodeStringFields(e, targets);
    if (decoded) out.push_back(std::move(item));
    return decoded;
  });
  if (!st) return std::unexpected(st.error());
  return out;
}

template <class T>
struct Loaded {
  bool damaged = false;                 // the file exists but could not be used: never write it
  std::optional<std::vector<T>> items;  // absent when there is no file
};

// Reads a store's file. A file that exists but cannot be read or decoded is named in one log
// line (prefixed with area) and reported damaged. Records missing an identifier, or repeating
// one, get a fresh identifier in memory; the file keeps what the user wrote.
template <class T>
Loaded<T> LoadList(std::string_view area, const std::string& path, Fields<T> fields,
                   std::string T::*id) {
  auto text = ReadFile(path);
  if (!text) {
    Log(std::string(area) + ": cannot read " + path + ": " + text.error().message);
    return {.damaged = true};
  }
  if (!*text) return {};
  auto decoded = DecodeList<T>(**text, fields);
  if (!decoded) {
    Log(std::string(area) + ": invalid " + path + ": " + decoded.error().message);
    return {.damaged = true};
  }
  std::vector<std::string*> ids;
  for (auto& item : *decoded) ids.push_back(&(item.*id));
  FillMissingIDs(ids);
  return {.items = std::move(*decoded)};
}

// Replaces the store's file with the records, keys in the order of fields.
template <class T>
Status WriteList(const std::string& path, const std::vector<T>& items, Fields<T> fields) {
  json list = json::array();
  for (const auto& item : items) {
    json record = json::object();
    for (const auto& [key, member] : fields) record[std::string(key)] = item.*member;
    list.push_back(std::move(record));
  }
  return WriteFileAtomic(path, Marshal(list, true));
}

}  // namespace qev::contrib::common
