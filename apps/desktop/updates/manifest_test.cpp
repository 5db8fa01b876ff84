#include "apps/desktop/updates/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "apps/desktop/cli/command_line.h"
#include "apps/desktop/updates/release_fixture.h"
#include "apps/desktop/updates/updater.h"
#include "apps/desktop/updates/verify.h"

namespace qev::desktop::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using namespace fixture;

TEST(Version, Precedence) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"0.1.1", "0.1.1", 0},
      {"v0.1.1", "0.1.1", 0},
      {"V1.0.0", "v1.0.0", 0},
      {"0.2.0", "0.1.1", 1},
      {"0.1.10", "0.1.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0+build.5", "1.0.0", 0},
  };
  for (const auto& c : cases) {
    auto a = ParseVersion(c.a), b = ParseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(CompareVersions(*a, *b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(*b, *a), -c.want) << c.b << " vs " << c.a;
  }
  for (const char* bad :
       {"", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-01", "vv1.0.0"}) {
    EXPECT_FALSE(ParseVersion(bad)) << bad;
  }
}

TEST(Base64, PaddedOrNot) {
  for (std::string bytes : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10 digest"}) {
    std::string enc = EncodeBase64(bytes);
    EXPECT_EQ(DecodeBase64(enc).value(), bytes);
    while (!enc.empty() && enc.back() == '=') enc.pop_back();
    EXPECT_EQ(DecodeBase64(enc).value(), bytes);
  }
  EXPECT_FALSE(DecodeBase64("ab$d"));
  EXPECT_FALSE(DecodeBase64("abcde"));
}

json artifactJSON(std::string platform, std::string arch, std::string url = "files/qev") {
  json a{{"url", url}, {"digest", EncodeBase64("d")}, {"signature", EncodeBase64("s")}};
  if (!platform.empty()) a["platform"] = platform;
  if (!arch.empty()) a["arch"] = arch;
  return a;
}

TEST(Manifest, Errors) {
  const Target t{"0.1.1", "linux", "amd64"};
  const std::string base = "https://example.org/updates/qev/latest.json";
  struct Case {
    json manifest;
    std::string error;
  } cases[] = {
      {{{"schemaVersion", 2}, {"version", "0.2.0"}},
       "endpoint: manifest schemaVersion 2 is newer than supported version 1"},
      {{{"schemaVersion", 1}}, "endpoint: manifest missing version"},
      {{{"version", "0.2.0"}, {"artifacts", {artifactJSON("darwin", "amd64")}}},
       "endpoint: manifest 0.2.0 has no artifact for linux/amd64"},
      {{{"version", "0.2.0"}, {"artifacts", {artifactJSON("linux", "arm64")}}},
       "endpoint: manifest 0.2.0 has no artifact for linux/amd64"},
      {{{"version", "0.2.0"}, {"artifacts", {{{"platform", "linux"}}}}},
       "endpoint: artifact for linux/amd64 has no url"},
      {{{"version", "0.2.0"}, {"artifacts", {artifactJSON("linux", "", "ftp://example.org/qev")}}},
       "endpoint: artifact url scheme ftp is not http or https"},
      {{{"version", "0.2.0"}, {"artifacts", {{{"url", "qev"}, {"digest", "!!"}}}}},
       "endpoint: artifact digest: invalid base64"},
      {{{"version", "0.2.0"}, {"artifacts", {artifactJSON("linux", "", "//other.host/qev")}}},
       "endpoint: artifact url //other.host/qev leaves the manifest's host"},
      {{{"version", "0.2.0"},
        {"artifacts", {artifactJSON("linux", "", "https://example.org:8443/qev")}}},
       "endpoint: artifact url https://example.org:8443/qev leaves the manifest's host"},
      {{{"version", "0.2.0"},
        {"artifacts", {artifactJSON("linux", "", "http://example.org/updates/qev/qev")}}},
       "endpoint: artifact url http://example.org/updates/qev/qev is not https like the "
       "manifest"},
  };
  for (const auto& c : cases) {
    auto got = ParseManifest(c.manifest.dump(), base, t);
    ASSERT_FALSE(got) << c.manifest.dump();
    EXPECT_EQ(got.error().message, c.error);
  }
  EXPECT_FALSE(ParseManifest("{not json", base, t));
  // The same host by another spelling of its port is the same host.
  json m{{"version", "0.2.0"},
         {"artifacts", {artifactJSON("linux", "", "https://EXAMPLE.org:443/dl/qev.tar.gz")}}};
  auto same = ParseManifest(m.dump(), base, t);
  ASSERT_TRUE(same && *same) << (same ? "" : same.error().message);
}

// A manifest is read without recursion and refused past the nesting limit, wherever the depth
// is; within it, the record the page gets keeps the metadata. Unknown fields are not kept.
TEST(Manifest, NestingIsBoundedWhileParsing) {
  const Target t{"0.1.1", "linux", "amd64"};
  const std::string base = "https://example.org/updates/qev/latest.json";
  const std::string head = R"({"version":"0.2.0","artifacts":[{"url":"qev.tar.gz"}],)";
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string tooDeep = "endpoint: decode manifest: nested deeper than 32 levels";
  struct Case {
    std::string body;
    std::string error;  // empty: read
  } cases[] = {
      {head + R"("metadata":{"x":)" + nested(100000) + "}}", tooDeep},
      {head + R"("unknown":)" + nested(100000) + "}", tooDeep},
      {nested(100000), tooDeep},
      {[] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += R"({"a":)";
         return s;
       }(),
       tooDeep},
      // The manifest, its metadata and 30 arrays: 32 levels.
      {head + R"("metadata":{"x":)" + nested(30) + "}}", ""},
      {head + R"("metadata":{"x":)" + nested(31) + "}}", tooDeep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    auto got = ParseManifest(c.body, base, t);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
    EXPECT_EQ(ReleaseJSON(**got, "endpoint")["metadata"]["x"].dump(),
              json::parse(nested(30)).dump());
  }
  auto unknown = ParseManifest(head + R"("unknown":[1],"metadata":{"build":7}})", base, t);
  ASSERT_TRUE(unknown && *unknown);
  EXPECT_EQ((*unknown)->Metadata.dump(),
            R"({"build":7,"endpoint.artifact.url":"https://example.org/updates/qev/qev.tar.gz"})");
}

TEST(Version, WhatTheProgramsPrintIsReadBack) {
  EXPECT_EQ(VersionLine(qevVersion), std::string("qev ") + qevVersion + "\n");
  EXPECT_EQ(VersionFromOutput(VersionLine(qevVersion)), qevVersion);
  struct Case {
    const char* output;
    std::optional<std::string> want;
  } cases[] = {
      {"qev 0.2.0\n", "0.2.0"},
      {"  qev 1.0.0-rc.1\r\n", "1.0.0-rc.1"},
      {"0.2.0\n", std::nullopt},
      {"qev\n", std::nullopt},
      {"qev 0.2.0 extra\n", std::nullopt},
      {"qev-desktop 0.2.0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionFromOutput(c.output), c.want) << c.output;
}

TEST(Manifest, PicksTheFirstMatchingArtifactAndResolvesItsAddress) {
  const Target t{"0.1.1", "linux", "amd64"};
  json m{
      {"version", "v0.2.0"},
      {"notes", "Faster."},
      {"metadata", {{"build", 7}}},
      {"artifacts",
       {artifactJSON("darwin", "x86_64", "mac.zip"), artifactJSON("Linux", "arm64", "arm.zip"),
        artifactJSON("LINUX", "x86_64", "../dl/qev-0.2.0.tar.gz"), artifactJSON("", "", "any")}}};
  auto got = ParseManifest(m.dump(), "https://example.org/updates/qev/latest.json", t);
  ASSERT_TRUE(got && *got);
  const Release& r = **got;
  EXPECT_EQ(r.Version, "0.2.0");
  EXPECT_EQ(r.File.URL, "https://example.org/updates/dl/qev-0.2.0.tar.gz");
  EXPECT_EQ(r.File.Filename, "qev-0.2.0.tar.gz");
  EXPECT_EQ(r.File.Filetype, "tar.gz");
  EXPECT_EQ(r.File.DigestAlgo, "sha256");
  EXPECT_EQ(ReleaseJSON(r, "endpoint").dump(),
            json({{"version", "0.2.0"},
                  {"notes", "Faster."},
                  {"publishedAt", ""},
                  {"artifact",
                   {{"filename", "qev-0.2.0.tar.gz"},
                    {"filetype", "tar.gz"},
                    {"size", 0},
                    {"platform", "LINUX"},
                    {"arch", "x86_64"}}},
                  {"metadata",
                   {{"build", 7},
                    {"endpoint.artifact.url", "https://example.org/updates/dl/qev-0.2.0.tar.gz"}}},
                  {"provider", "endpoint"}})
                .dump());
}

}  // namespace
}  // namespace qev::desktop::updates
