#include "apps/desktop/updates/manifest.h"

#include "apps/desktop/updates/manifest_read.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <memory>

#include <fmt/format.h>

namespace qev::desktop::updates {

namespace {

using json = nlohmann::ordered_json;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// Each name with the spellings release servers use for it.
bool matches(std::string_view wanted, std::string_view given) {
  static const std::vector<std::vector<std::string_view>> aliases = {
      {"windows", "win", "win32", "win64"},
      {"amd64", "x86_64", "x64"},
      {"arm64", "aarch64"},
      {"darwin", "macos", "mac"},
  };
  std::string g = lower(given);
  if (g == wanted) return true;
  for (const auto& group : aliases) {
    if (std::find(group.begin(), group.end(), wanted) == group.end()) continue;
    return std::find(group.begin(), group.end(), g) != group.end();
  }
  return false;
}

struct CurlURL {
  CURLU* h = curl_url();
  ~CurlURL() { curl_url_cleanup(h); }
  std::string part(CURLUPart p, unsigned flags = 0) {
    char* out = nullptr;
    if (curl_url_get(h, p, &out, flags) != CURLUE_OK || !out) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// The artifact's address, resolved against the manifest's. It stays on the manifest's host and
// port, and a manifest fetched over https never sends the download to plain http: whoever can
// answer on another host or in the clear could otherwise choose what the user is offered.
Expected<std::string> resolve(std::string_view base, std::string_view ref, std::string* path) {
  CurlURL b, u;
  if (!b.h || !u.h) return Fail("endpoint: out of memory");
  if (curl_url_set(b.h, CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.h, CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.h, CURLUPART_URL, std::string(ref).c_str(), 0) != CURLUE_OK) {
    return Fail(fmt::format("endpoint: invalid artifact url {}", ref));
  }
  std::string scheme = lower(u.part(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") {
    return Fail(fmt::format("endpoint: artifact url scheme {} is not http or https", scheme));
  }
  if (lower(b.part(CURLUPART_SCHEME)) == "https" && scheme != "https") {
    return Fail(fmt::format("endpoint: artifact url {} is not https like the manifest", ref));
  }
  if (lower(u.part(CURLUPART_HOST)) != lower(b.part(CURLUPART_HOST)) ||
      u.part(CURLUPART_PORT, CURLU_DEFAULT_PORT) != b.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)) {
    return Fail(fmt::format("endpoint: artifact url {} leaves the manifest's host", ref));
  }
  *path = u.part(CURLUPART_PATH);
  return u.part(CURLUPART_URL);
}

std::string text(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string StripV(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  return std::string(text);
}

Expected<Version> ParseVersion(std::string_view text) {
  std::string_view s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  auto bad = [&] { return Fail(fmt::format("invalid semantic version \"{}\"", text)); };
  if (auto plus = s.find('+'); plus != std::string_view::npos) {
    for (auto id : split(s.substr(plus + 1), '.'))
      if (!identifier(id)) return bad();
    s = s.substr(0, plus);
  }
  Version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    for (auto id : split(s.substr(dash + 1), '.')) {
      if (!identifier(id) || (allDigits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.Pre.emplace_back(id);
    }
    s = s.substr(0, dash);
  }
  auto core = split(s, '.');
  if (core.size() != 3) return bad();
  std::array<std::uint64_t*, 3> out = {&v.Major, &v.Minor, &v.Patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = core[i];
    if (!allDigits(n) || (n.size() > 1 && n[0] == '0')) return bad();
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), *out[i]);
    if (ec != std::errc()) return bad();
  }
  return v;
}

int CompareVersions(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.Major, b.Major)) return c;
  if (int c = cmp(a.Minor, b.Minor)) return c;
  if (int c = cmp(a.Patch, b.Patch)) return c;
  // A release ranks above its pre-releases.
  if (a.Pre.empty() != b.Pre.empty()) return a.Pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(a.Pre.size(), b.Pre.size()); ++i) {
    const auto &x = a.Pre[i], &y = b.Pre[i];
    bool nx = allDigits(x), ny = allDigits(y);
    if (nx && ny) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  return cmp(a.Pre.size(), b.Pre.size());
}

Expected<std::string> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return Fail("invalid base64");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return Fail("invalid base64");
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) |
                      std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(alphabet[(n >> s) & 63]);
  }
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t n = std::uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= std::uint8_t(bytes[i + 1]) << 8;
    out.push_back(alphabet[(n >> 18) & 63]);
    out.push_back(alphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string BuildArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

Expected<std::optional<Release>> ParseManifest(std::string_view body, std::string_view manifestURL,
                                               const Target& target) {
  ManifestReadError why = ManifestReadError::None;
  auto doc = ReadManifest(body, &why);
  if (!doc) {
    if (why == ManifestReadError::TooDeep) {
      return Fail(fmt::format("endpoint: decode manifest: nested deeper than {} levels",
                              manifestDepthLimit));
    }
    return Fail("endpoint: decode manifest: invalid JSON");
  }
  const json& m = doc->Root;
  std::int64_t schema = 0;
  if (auto it = m.find("schemaVersion"); it != m.end()) {
    if (!it->is_number_integer()) return Fail("endpoint: decode manifest: schemaVersion");
    schema = it->get<std::int64_t>();
  }
  if (schema > supportedSchemaVersion) {
    return Fail(
        fmt::format("endpoint: manifest schemaVersion {} is newer than supported version {}",
                    schema, supportedSchemaVersion));
  }
  std::string version = StripV(text(m, "version"));
  if (version.empty()) return Fail("endpoint: manifest missing version");
  auto offered = ParseVersion(version);
  if (!offered) return Fail("endpoint: manifest version: " + offered.error().message);
  auto current = ParseVersion(target.CurrentVersion);
  if (!current) return Fail("endpoint: current version: " + current.error().message);
  if (CompareVersions(*offered, *current) <= 0) return std::optional<Release>();

  const json* chosen = nullptr;
  if (auto it = m.find("artifacts"); it != m.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (!a.is_object()) continue;
      std::string p = text(a, "platform"), arch = text(a, "arch");
      if ((p.empty() || matches(target.Platform, p)) &&
          (arch.empty() || matches(target.Arch, arch))) {
        chosen = &a;
        break;
      }
    }
  }
  if (!chosen) {
    return Fail(fmt::format("endpoint: manifest {} has no artifact for {}/{}", version,
                            target.Platform, target.Arch));
  }
  const json& a = *chosen;
  Release r{.Version = version,
            .Channel = text(m, "channel"),
            .Name = text(m, "name"),
            .Notes = text(m, "notes"),
            .PublishedAt = text(m, "publishedAt")};
  std::string url = text(a, "url");
  if (url.empty()) {
    return Fail(
        fmt::format("endpoint: artifact for {}/{} has no url", target.Platform, target.Arch));
  }
  std::string path;
  auto resolved = resolve(manifestURL, url, &path);
  if (!resolved) return std::unexpected(resolved.error());
  Artifact& f = r.File;
  f.URL = *resolved;
  f.Filename = text(a, "filename");
  if (f.Filename.empty()) f.Filename = path.substr(path.rfind('/') + 1);
  f.Filetype = lower(text(a, "filetype"));
  if (f.Filetype.empty()) {
    std::string name = lower(f.Filename);
    if (name.ends_with(".tar.gz"))
      f.Filetype = "tar.gz";
    else if (auto dot = name.rfind('.'); dot != std::string::npos)
      f.Filetype = name.substr(dot + 1);
  }
  if (auto it = a.find("size"); it != a.end() && it->is_number_integer())
    f.Size = it->get<std::int64_t>();
  f.Platform = text(a, "platform");
  if (f.Platform.empty()) f.Platform = target.Platform;
  f.Arch = text(a, "arch");
  if (f.Arch.empty()) f.Arch = target.Arch;
  f.DigestAlgo = lower(text(a, "digestAlgo"));
  if (f.DigestAlgo.empty()) f.DigestAlgo = "sha256";
  f.SignatureAlgo = lower(text(a, "signatureAlgo"));
  auto digest = DecodeBase64(text(a, "digest"));
  if (!digest) return Fail("endpoint: artifact digest: " + digest.error().message);
  f.Digest = *digest;
  auto signature = DecodeBase64(text(a, "signature"));
  if (!signature) return Fail("endpoint: artifact signature: " + signature.error().message);
  f.Signature = *signature;

  if (auto it = m.find("metadata"); it != m.end() && it->is_object()) r.Metadata = *it;
  r.Metadata["endpoint.artifact.url"] = f.URL;
  return std::optional<Release>(std::move(r));
}

json ReleaseJSON(const Release& r, std::string_view provider) {
  json out = json::object();
  out["version"] = r.Version;
  if (!r.Channel.empty()) out["channel"] = r.Channel;
  if (!r.Name.empty()) out["name"] = r.Name;
  if (!r.Notes.empty()) out["notes"] = r.Notes;
  out["publishedAt"] = r.PublishedAt;
  out["artifact"] = json{{"filename", r.File.Filename},
                         {"filetype", r.File.Filetype},
                         {"size", r.File.Size},
                         {"platform", r.File.Platform},
                         {"arch", r.File.Arch}};
  if (!r.Metadata.empty()) out["metadata"] = r.Metadata;
  if (!provider.empty()) out["provider"] = std::string(provider);
  return out;
}

}  // namespace qev::desktop::updates
