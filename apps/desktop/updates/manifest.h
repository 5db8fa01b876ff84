#pragma once

// The release manifest ("latest.json"): parsing, version precedence, the artifact for this
// platform, and the release record the page is told about.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/error.h"

namespace qev::desktop::updates {

inline constexpr int supportedSchemaVersion = 1;

// A semantic version without its optional leading "v"/"V".
struct Version {
  std::uint64_t Major = 0, Minor = 0, Patch = 0;
  std::vector<std::string> Pre;  // pre-release identifiers; empty for a release
};
Expected<Version> ParseVersion(std::string_view text);
// Precedence: <0, 0, >0. Build metadata is ignored.
int CompareVersions(const Version& a, const Version& b);
// The text with one leading "v" or "V" removed.
std::string StripV(std::string_view text);

struct Artifact {
  std::string URL;  // resolved against the manifest address
  std::string Filename;
  std::string Filetype;
  std::int64_t Size = 0;
  std::string Platform;
  std::string Arch;
  std::string DigestAlgo;  // "sha256" or "sha512"
  std::string Digest;      // raw bytes
  std::string SignatureAlgo;
  std::string Signature;  // raw bytes
};

struct Release {
  std::string Version;  // without the leading "v"
  std::string Channel, Name, Notes, PublishedAt;
  Artifact File;
  nlohmann::ordered_json Metadata = nlohmann::ordered_json::object();
};

// What a check is told about this program.
struct Target {
  std::string CurrentVersion;
  std::string Platform;  // "linux"
  std::string Arch;      // "amd64", "arm64", ...
};

// The release the manifest offers to this target, or none when it is not newer.
Expected<std::optional<Release>> ParseManifest(std::string_view body, std::string_view manifestURL,
                                               const Target& target);

// JSON of a release as the page receives it; empty optional keys are left out.
nlohmann::ordered_json ReleaseJSON(const Release& r, std::string_view provider);

// Standard base64, padded or not.
Expected<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// The architecture name of this build as release servers spell it.
std::string BuildArch();

}  // namespace qev::desktop::updates
