#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/updates/manager.h"
#include "apps/desktop/updates/manifest.h"
#include "apps/desktop/updates/stage.h"
#include "apps/desktop/updates/updater.h"
#include "tests/support/support.h"

extern char** environ;

namespace qev::desktop::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;

constexpr auto patience = std::chrono::seconds(20);

// ---- pure pieces ----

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

TEST(Stage, StaysInside) {
  for (const char* in : {"qev", "a/b/qev", "./a/../b", "a/..", "a//b/"})
    EXPECT_TRUE(StaysInside(in)) << in;
  for (const char* out : {"", "/etc/passwd", "..", "../x", "a/../../x", "a/b/../../../x"}) {
    EXPECT_FALSE(StaysInside(out)) << out;
  }
}

TEST(Manager, SkipSwitchesAreExactlyOne) {
  EXPECT_TRUE(SkipUpdates("1", nullptr));
  EXPECT_TRUE(SkipUpdates(nullptr, "1"));
  EXPECT_FALSE(SkipUpdates(nullptr, nullptr));
  for (const char* v : {"true", "01", "", "0", "1 "}) {
    EXPECT_FALSE(SkipUpdates(v, v)) << v;
  }
}

TEST(Manager, TheEmbeddedKeyIsAnEd25519PublicKey) {
  EXPECT_EQ(PublicKeyPEM().size(), 113u);
  EXPECT_TRUE(PublicKey::FromPEM(PublicKeyPEM()));
  EXPECT_THAT(std::string(manifestURL), ::testing::StartsWith("https://"));
  EXPECT_THAT(std::string(manifestURL), HasSubstr("/updates/qev/"));
  EXPECT_THAT(std::string(manifestURL), ::testing::EndsWith("latest.json"));
}

// ---- the manager against a release server on loopback ----

std::string sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

// A throwaway signing key.
struct SigningKey {
  EVP_PKEY* pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ~SigningKey() { EVP_PKEY_free(pkey); }
  std::string PublicPEM() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, pkey);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  }
  std::string Sign(std::string_view msg) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey);
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), n);
  }
};

struct Entry {
  std::string name;
  std::string body;
  mode_t type = AE_IFREG;
  std::string link;
};

void writeBinary(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), 0755);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string makeArchive(const std::string& path, bool zip, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  if (zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
  }
  archive_write_open_filename(a, path.c_str());
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, 0755);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
    archive_entry_set_size(en, static_cast<la_int64_t>(e.body.size()));
    archive_write_header(a, en);
    if (!e.body.empty()) archive_write_data(a, e.body.data(), e.body.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
  return readFile(path);
}

// A stand-in for one of the programs: answers --version as they do.
std::string script(const std::string& version, const std::string& marker = "") {
  std::string s =
      "#!/bin/sh\nif [ \"$1\" = --version ]; then echo qev " + version + "; exit 0; fi\n";
  if (!marker.empty()) s += "echo started " + version + " > '" + marker + "'\n";
  return s;
}

// A release archive: the front and the desktop program side by side in qev-<version>/.
std::string release(const std::string& path, const std::string& version, const std::string& front,
                    const std::string& desktop) {
  const std::string top = "qev-" + version;
  return makeArchive(path, false,
                     {{top, "", AE_IFDIR},
                      {top + "/README", "hello"},
                      {top + "/qev", front},
                      {top + "/qev-desktop", desktop}});
}

// Links are followed as the kernel will follow them once unpacked: a chain that ends outside the
// staging folder is refused whatever order its links come in.
TEST(Stage, LinkChainsAreResolved) {
  char tmpl[] = "/tmp/qev-stage-test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  auto link = [](std::string name, std::string to) { return Entry{name, "", AE_IFLNK, to}; };
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string error;  // empty: unpacked
  } cases[] = {
      {"a link to the folder, then one through it",
       {link("s1", "."), link("s2", "s1/..")},
       "updater: archive entry s2 links outside the staging folder"},
      {"the same links the other way round",
       {link("s2", "s1/.."), link("s1", ".")},
       "updater: archive entry s2 links outside the staging folder"},
      {"a longer chain",
       {{"a/b", "", AE_IFDIR}, link("a/b/up", ".."), link("a/x", "b/up/.."), link("y", "a/x/..")},
       "updater: archive entry y links outside the staging folder"},
      {"links in a loop", {link("p", "q"), link("q", "p/x")}, "links outside the staging folder"},
      {"a file written through a link",
       {link("s1", "."), {"s1/../escaped", "x"}},
       "updater: archive entry s1/../escaped escapes the staging folder"},
      {"links that stay inside",
       {{"lib/v1", "", AE_IFDIR},
        link("lib/cur", "v1"),
        link("top", "lib/cur/.."),
        {"lib/v1/qev", "x"}},
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staged = dir + "/staged";
    fs::remove_all(staged);
    fs::create_directories(staged);
    makeArchive(dir + "/a.tar.gz", false, c.entries);
    auto got = Unpack(dir + "/a.tar.gz", staged);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error().message;
    } else {
      EXPECT_FALSE(got);
      if (!got) {
        EXPECT_THAT(got.error().message, HasSubstr(c.error));
      }
    }
  }
  fs::remove_all(dir);
}

// Events the updater sent, in order.
class Events {
 public:
  void Add(const std::string& name, const std::string& payload) {
    std::lock_guard lock(mu_);
    list_.emplace_back(name, payload);
    cv_.notify_all();
  }
  // The payload of the first event called name at or after from; fails after the safety limit.
  json WaitFor(const std::string& name, std::size_t from = 0) {
    std::unique_lock lock(mu_);
    std::size_t at = from;
    bool ok = cv_.wait_for(lock, patience, [&] {
      for (; at < list_.size(); ++at)
        if (list_[at].first == name) return true;
      return false;
    });
    if (!ok) {
      ADD_FAILURE() << "no event " << name;
      return nullptr;
    }
    return json::parse(list_[at].second);
  }
  void Clear() {
    std::lock_guard lock(mu_);
    list_.clear();
  }
  std::vector<std::string> Names() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& e : list_) out.push_back(e.first);
    return out;
  }
  std::size_t Count(const std::string& name) {
    auto names = Names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> list_;
};

class UpdatesTest : public ::testing::Test {
 public:
  void SetUp() override {
    unsetenv("QEV_E2E");
    unsetenv("QEV_SKIP_UPDATES");
    char tmpl[] = "/tmp/qev-updates-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    work = dir + "/work";
    exe = dir + "/bin/qev-desktop";
    front = dir + "/bin/qev";
    fs::create_directories(dir + "/bin");
    writeExecutable(exe, script("0.1.1"));
    writeExecutable(front, script("0.1.1"));

    server.Get(
        "/updates/qev/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
          std::lock_guard lock(mu);
          ++manifestRequests;
          lastQuery = {req.get_param_value("arch"), req.get_param_value("platform"),
                       req.get_param_value("version")};
          lastAccept = req.get_header_value("Accept");
          res.status = manifestStatus;
          res.set_content(rawManifest.empty() ? manifest.dump() : rawManifest, "application/json");
        });
    server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mu);
        auto it = files.find(req.matches[1]);
        if (it == files.end()) {
          res.status = 404;
          return;
        }
        body = it->second;
      }
      res.set_content_provider(
          body.size(), "application/octet-stream",
          [this, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::unique_lock lock(mu);
            // A held download stays in progress until the test lets it go.
            gateCv.wait_for(lock, patience, [this] { return !holdDownloads; });
            lock.unlock();
            sink.write(body.data() + offset, std::min<std::size_t>(length, 16 * 1024));
            return true;
          });
    });
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    serverThread = std::thread([this] { server.listen_after_bind(); });
    // Served once the accept loop runs, so that stopping the server later cannot miss it.
    ASSERT_TRUE(httplib::Client("127.0.0.1", port).Get("/ready"));
    base = "http://127.0.0.1:" + std::to_string(port);
  }

  void TearDown() override {
    releaseDownloads();
    manager.reset();
    server.stop();
    if (serverThread.joinable()) serverThread.join();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void writeExecutable(const std::string& path, const std::string& body) {
    std::ofstream(path, std::ios::binary) << body;
    ::chmod(path.c_str(), 0755);
  }

  void startManager(std::string publicKey = "") {
    app.Emit = [this](const std::string& name, const std::string& payload) {
      events.Add(name, payload);
    };
    app.OnStarted = [this](std::function<void()> f) { started = std::move(f); };
    app.Quit = [this] { ++quits; };
    Options opts{
        .ManifestURL = base + "/updates/qev/latest.json",
        .PublicKeyPEM = publicKey.empty() ? key.PublicPEM() : publicKey,
        .WorkDir = work,
        .Executable = exe,
        .Runner = std::make_shared<Runner>(),
        .Clock = clock,
        .Log =
            [this](std::string_view line) {
              std::lock_guard lock(mu);
              logs.emplace_back(line);
            },
    };
    auto m = Start(&app, std::move(opts));
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_TRUE(*m);
    manager = *m;
  }

  // Publishes a release of version with one linux/amd64 artifact served as name.
  json& publish(const std::string& version, const std::string& name, const std::string& body,
                const SigningKey& signer) {
    std::lock_guard lock(mu);
    files[name] = body;
    std::string digest = sha256(body);
    manifest = {{"schemaVersion", 1},
                {"version", version},
                {"artifacts",
                 {{{"platform", "darwin"}, {"url", "/files/mac.zip"}},
                  {{"platform", "linux"},
                   {"arch", BuildArch()},
                   {"url", "/files/" + name},
                   {"size", body.size()},
                   {"digestAlgo", "sha256"},
                   {"digest", EncodeBase64(digest)},
                   {"signatureAlgo", "ed25519"},
                   {"signature", EncodeBase64(signer.Sign(digest))}}}}};
    return manifest["artifacts"][1];
  }

  std::vector<std::string> Logs() {
    std::lock_guard lock(mu);
    return logs;
  }

  void releaseDownloads() {
    std::lock_guard lock(mu);
    holdDownloads = false;
    gateCv.notify_all();
  }

  std::string dir, work, exe, front, base;
  int port = 0;
  SigningKey key;
  std::shared_ptr<qev::testing::ManualClock> clock = std::make_shared<qev::testing::ManualClock>();
  App app;
  std::function<void()> started;
  std::atomic<int> quits = 0;
  Events events;
  std::shared_ptr<Manager> manager;

  std::mutex mu;
  std::condition_variable gateCv;
  bool holdDownloads = false;
  int manifestStatus = 200;
  json manifest = json::object();
  std::string rawManifest;  // served instead of manifest when not empty
  std::map<std::string, std::string> files;
  int manifestRequests = 0;
  std::vector<std::string> lastQuery;
  std::string lastAccept;
  std::vector<std::string> logs;

  httplib::Server server;
  std::thread serverThread;
};

TEST_F(UpdatesTest, NoApplicationMeansNoManager) {
  auto none = Start(nullptr, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(UpdatesTest, ABadConfigurationIsAnError) {
  app.Emit = [](const std::string&, const std::string&) {};
  app.OnStarted = [](std::function<void()>) {};
  Options opts{
      .WorkDir = work, .Executable = exe, .Runner = std::make_shared<Runner>(), .Clock = clock};
  opts.PublicKeyPEM = "not a key";
  EXPECT_FALSE(Start(&app, opts));
  opts.PublicKeyPEM = key.PublicPEM();
  opts.ManifestURL = "ftp://example.org/updates/qev/latest.json";
  EXPECT_FALSE(Start(&app, opts));
}

TEST_F(UpdatesTest, NotFoundIsNoUpdateAndNoLogLine) {
  manifestStatus = 404;
  startManager();
  manager->CheckBackground();
  events.WaitFor("update:none");
  manager.reset();
  EXPECT_EQ(events.Names(), (std::vector<std::string>{"update:check-started", "update:none"}));
  EXPECT_THAT(Logs(), ::testing::IsEmpty());
  EXPECT_EQ(lastQuery, (std::vector<std::string>{BuildArch(), "linux", "0.1.1"}));
  EXPECT_EQ(lastAccept, "application/json");
}

TEST_F(UpdatesTest, AServerErrorIsACheckError) {
  manifestStatus = 500;
  startManager();
  manager->CheckBackground();
  json err = events.WaitFor("update:error");
  manager.reset();
  EXPECT_EQ(err["stage"], "check");
  EXPECT_EQ(err["message"], "endpoint: manifest request failed: HTTP 500");
  EXPECT_EQ(Logs(), (std::vector<std::string>{
                        "updates: background check: endpoint: manifest request failed: HTTP 500"}));
}

TEST_F(UpdatesTest, TheSameVersionWithOrWithoutVIsNoUpdate) {
  startManager();
  for (const char* version : {"0.1.1", "v0.1.1", "V0.1.1", "0.1.0"}) {
    std::size_t from = events.Names().size();
    publish(version, "qev", script("0.1.1"), key);
    manager->CheckUser();
    events.WaitFor("update:none", from);
  }
  manager.reset();
  EXPECT_EQ(events.Count("update:available"), 0u);
  EXPECT_THAT(Logs(), ::testing::IsEmpty());
}

// The manifest that once overflowed the stack at every start: 100,000 levels in its metadata.
TEST_F(UpdatesTest, AHostileManifestIsACheckError) {
  rawManifest = R"({"version":"0.2.0","artifacts":[{"url":"qev.tar.gz"}],"metadata":{"x":)" +
                std::string(100000, '[') + std::string(100000, ']') + "}}";
  startManager();
  manager->CheckBackground();
  json err = events.WaitFor("update:error");
  manager.reset();
  EXPECT_EQ(err["stage"], "check");
  EXPECT_EQ(err["message"], "endpoint: decode manifest: nested deeper than 32 levels");
  EXPECT_EQ(events.Count("update:available"), 0u);
}

TEST_F(UpdatesTest, OnlyADarwinArtifactIsACheckError) {
  publish("0.2.0", "qev", script("0.2.0"), key);
  manifest["artifacts"].erase(1);
  startManager();
  manager->CheckUser();
  json err = events.WaitFor("update:error");
  manager.reset();
  EXPECT_EQ(err["stage"], "check");
  EXPECT_EQ(err["message"], "endpoint: manifest 0.2.0 has no artifact for linux/" + BuildArch());
  EXPECT_THAT(Logs(),
              ::testing::ElementsAre(HasSubstr("updates: check: endpoint: manifest 0.2.0")));
}

// Every way a release can fail to verify or stage: the page hears the stage, the log says why,
// nothing downloaded or staged stays behind and the program is untouched.
TEST_F(UpdatesTest, AReleaseThatDoesNotVerifyIsRefused) {
  SigningKey stranger;
  const std::string newProgram = script("0.2.0");
  const std::string tgz = dir + "/a.tar.gz";
  struct Case {
    std::string name;
    std::function<void(UpdatesTest&)> setUp;
    std::string stage, error;
  } cases[] = {
      {"digest mismatch",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev", newProgram, t.key)["digest"] = EncodeBase64(sha256("other"));
       },
       "verify", "updater: digest mismatch"},
      {"another key's signature",
       [&](UpdatesTest& t) { t.publish("0.2.0", "qev", newProgram, stranger); }, "verify",
       "updater: ed25519 signature did not verify"},
      {"no signature",
       [&](UpdatesTest& t) { t.publish("0.2.0", "qev", newProgram, t.key).erase("signature"); },
       "verify", "updater: the artifact has no signature"},
      {"no digest",
       [&](UpdatesTest& t) { t.publish("0.2.0", "qev", newProgram, t.key).erase("digest"); },
       "verify", "updater: the artifact has no digest"},
      {"an entry climbing out",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev-0.2.0.tar.gz",
                   makeArchive(tgz, false, {{"qev", newProgram}, {"../escaped", "x"}}), t.key);
       },
       "install", "updater: archive entry ../escaped escapes the staging folder"},
      {"a zip entry climbing out",
       [&](UpdatesTest& t) {
         t.publish(
             "0.2.0", "qev.zip",
             makeArchive(dir + "/a.zip", true, {{"qev", newProgram}, {"a/../../escaped", "x"}}),
             t.key);
       },
       "install", "updater: archive entry a/../../escaped escapes the staging folder"},
      {"a link pointing out",
       [&](UpdatesTest& t) {
         t.publish(
             "0.2.0", "qev-0.2.0.tar.gz",
             makeArchive(tgz, false, {{"qev", newProgram}, {"lib/etc", "", AE_IFLNK, "../../etc"}}),
             t.key);
       },
       "install", "updater: archive entry lib/etc links outside the staging folder"},
      {"an older signed build sold as newer",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev.tar.gz", release(tgz, "0.2.0", newProgram, script("0.1.0")),
                   t.key);
       },
       "verify", "updater: version mismatch: the release's qev-desktop reports \"0.1.0\""},
      {"an older front beside the new desktop program",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev.tar.gz", release(tgz, "0.2.0", script("0.1.0"), newProgram),
                   t.key);
       },
       "verify", "updater: version mismatch: the release's qev reports \"0.1.0\""},
      {"a version printed without the program's name",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev.tar.gz",
                   release(tgz, "0.2.0", newProgram, "#!/bin/sh\necho 0.2.0\n"), t.key);
       },
       "verify", "updater: version mismatch: qev-desktop --version printed \"0.2.0\""},
      {"a lone program instead of an archive",
       [&](UpdatesTest& t) { t.publish("0.2.0", "qev", newProgram, t.key); }, "install",
       "updater: the release is a plain file, not an archive of qev and qev-desktop"},
      {"an archive without the desktop program",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev.tar.gz", makeArchive(tgz, false, {{"qev", newProgram}}), t.key);
       },
       "install", "updater: the release has no program qev-desktop"},
      {"an archive without the front",
       [&](UpdatesTest& t) {
         t.publish("0.2.0", "qev.tar.gz", makeArchive(tgz, false, {{"qev-desktop", newProgram}}),
                   t.key);
       },
       "install", "updater: the release has no qev beside its qev-desktop"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.Clear();
    {
      std::lock_guard lock(mu);
      logs.clear();
    }
    c.setUp(*this);
    startManager();
    manager->CheckUser();
    json err = events.WaitFor("update:error");
    manager.reset();
    EXPECT_EQ(err["stage"], c.stage);
    EXPECT_THAT(err["message"].get<std::string>(), ::testing::StartsWith(c.error));
    EXPECT_THAT(Logs(),
                ::testing::ElementsAre("updates: install: " + err["message"].get<std::string>()));
    EXPECT_FALSE(fs::exists(work + "/download"));
    EXPECT_FALSE(fs::exists(work + "/staged"));
    EXPECT_FALSE(fs::exists(dir + "/escaped"));
    EXPECT_EQ(readFile(exe), script("0.1.1"));
    EXPECT_EQ(readFile(front), script("0.1.1"));
    EXPECT_EQ(quits, 0);
  }
}

TEST_F(UpdatesTest, InstallWithNothingPendingIsLogged) {
  startManager();
  manager->Install();
  json err = events.WaitFor("update:error");
  manager.reset();
  EXPECT_EQ(err["stage"], "download");
  EXPECT_EQ(Logs(), (std::vector<std::string>{"updates: install: updater: no pending release"}));
}

TEST_F(UpdatesTest, ABackgroundCheckWhileDownloadingStartsNothing) {
  publish("0.2.0", "qev.tar.gz",
          release(dir + "/r.tar.gz", "0.2.0", script("0.2.0"), script("0.2.0")), key);
  holdDownloads = true;
  startManager();
  manager->CheckUser();
  events.WaitFor("update:download-started");
  manager->CheckBackground();
  manager->CheckUser();
  releaseDownloads();
  events.WaitFor("update:ready");
  manager.reset();
  EXPECT_EQ(events.Count("update:check-started"), 1u);
  std::lock_guard lock(mu);
  EXPECT_EQ(manifestRequests, 1);
}

TEST_F(UpdatesTest, TheFirstCheckWhenStartedThenHourly) {
  manifestStatus = 404;
  startManager();
  ASSERT_TRUE(started);
  started();
  events.WaitFor("update:none");
  ASSERT_TRUE(clock->WaitForTimers(1));
  clock->Advance(std::chrono::hours(1));
  events.WaitFor("update:none", 2);
  ASSERT_TRUE(clock->WaitForTimers(1));
  manager.reset();
  EXPECT_EQ(events.Count("update:check-started"), 2u);
}

TEST_F(UpdatesTest, AnInstallReplacesBothProgramsAndStartsTheNewOne) {
  const std::string marker = dir + "/marker";
  ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0);
  const std::string newProgram = script("0.2.0", marker);
  const std::string newFront = script("0.2.0") + "echo front\n";
  const std::string url = base + "/files/qev-0.2.0-linux.tar.gz";
  std::string archive = release(dir + "/release.tar.gz", "0.2.0", newFront, newProgram);
  publish("v0.2.0", "qev-0.2.0-linux.tar.gz", archive, key);
  startManager();
  manager->CheckUser();
  json ready = events.WaitFor("update:ready");
  EXPECT_EQ(ready["version"], "0.2.0");
  EXPECT_EQ(ready["metadata"]["endpoint.artifact.url"], url);
  EXPECT_FALSE(ready.contains("channel"));
  EXPECT_EQ(events.Names(),
            (std::vector<std::string>{"update:check-started", "update:available",
                                      "update:download-started", "update:download-progress",
                                      "update:download-complete", "update:verifying",
                                      "update:installing", "update:ready"}));
  json progress = events.WaitFor("update:download-progress");
  EXPECT_EQ(progress["written"], archive.size());
  EXPECT_EQ(progress["total"], archive.size());

  int fifo = ::open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  manager.reset();  // joins the install task, which has restarted and asked to quit
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(readFile(exe), newProgram);
  EXPECT_EQ(readFile(front), newFront);

  // Ending this process's hold starts the new program, which says so through the marker.
  pollfd p{fifo, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())), 1);
  char buf[64] = {};
  ssize_t n = ::read(fifo, buf, sizeof buf - 1);
  ::close(fifo);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "started 0.2.0\n");
  // The old pair stays for the way back.
  EXPECT_EQ(readFile(exe + ".old"), script("0.1.1"));
  EXPECT_EQ(readFile(front + ".old"), script("0.1.1"));
  EXPECT_FALSE(fs::exists(work + "/staged"));
  EXPECT_FALSE(fs::exists(work + "/download"));
}

// ---- the built programs, updated from a release server on loopback over https ----

#if defined(QEV_BUILT_DESKTOP) && defined(QEV_BUILT_FRONT)

// What a shell command line printed; its status must be zero.
std::string sh(const std::string& command) {
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// Every whole, NUL-terminated copy of from in bytes replaced by to, which is as long; how many.
int replaceString(std::string& bytes, std::string_view from, std::string_view to) {
  int n = 0;
  const std::string needle = std::string(from) + '\0';
  for (auto at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
    char before = at > 0 ? bytes[at - 1] : '\0';
    if ((before >= '0' && before <= '9') || before == '.') continue;
    bytes.replace(at, to.size(), to);
    ++n;
  }
  return n;
}

// A version above v with as many characters: its last digit below 9, raised.
std::string newerSameLength(std::string v) {
  for (auto i = v.size(); i-- > 0;) {
    if (v[i] >= '0' && v[i] < '9') {
      ++v[i];
      return v;
    }
  }
  return {};
}

// python3's http.server wrapped in TLS, serving a folder on a port of its own. It ends when this
// object goes, or with this process: it watches its input for the end.
class HttpsServer {
 public:
  HttpsServer(const std::string& root, const std::string& cert, const std::string& key) {
    static constexpr const char* program = R"py(
import functools, http.server, os, ssl, sys, threading
root, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)
server.socket = tls.wrap_socket(server.socket, server_side=True)
threading.Thread(target=lambda: (sys.stdin.buffer.read(), os._exit(0)), daemon=True).start()
print(server.server_address[1], flush=True)
server.serve_forever()
)py";
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> words{"python3", "-c", program, root, cert, key};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos &&
           ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1) {
      char buf[64];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
  }
  ~HttpsServer() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

class BuiltProgramsTest : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/qev-built-update-test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string dir;
};

// A release of the built pair, signed with a key made here, served over https from loopback,
// installed over a copy of the built pair, which then starts and answers with the new version.
// The "new" pair is the built one with its version text raised: the same programs, a release
// apart, without building them twice.
TEST_F(BuiltProgramsTest, ASignedReleaseInstallsOverTheBuiltPairAndStarts) {
  const std::string oldVersion = qevVersion;
  const std::string newVersion = newerSameLength(oldVersion);
  ASSERT_FALSE(newVersion.empty());
  const std::string installed = dir + "/installed", www = dir + "/www";
  const std::string top = "qev-" + newVersion;
  const std::string staging = dir + "/release/" + top;
  fs::create_directories(installed);
  fs::create_directories(staging);
  fs::create_directories(www + "/updates/qev");
  fs::create_directories(www + "/files");
  const std::pair<const char*, const char*> built[] = {{QEV_BUILT_FRONT, "qev"},
                                                       {QEV_BUILT_DESKTOP, "qev-desktop"}};
  for (auto [from, name] : built) {
    fs::copy_file(from, installed + "/" + name);
    std::string bytes = readFile(from);
    ASSERT_GE(replaceString(bytes, oldVersion, newVersion), 1) << name;
    writeBinary(staging + "/" + name, bytes);
  }
  ASSERT_EQ(sh(staging + "/qev-desktop --version"), VersionLine(newVersion));

  // The release as a release script makes it: a tarball, its digest signed with the release key.
  const std::string file = "qev-" + newVersion + "-linux-" + BuildArch() + ".tar.gz";
  sh("cd '" + dir +
     "' && openssl genpkey -algorithm ed25519 -out sign.pem 2>&1 && "
     "openssl pkey -in sign.pem -pubout -out sign.pub 2>&1 && "
     "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
     "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout tls.key -out tls.pem 2>&1 "
     "&& tar -C release -cf - " +
     top + " | gzip -1 > www/files/" + file);
  const std::string archive = readFile(www + "/files/" + file);
  const std::string digest = sha256(archive);
  writeBinary(dir + "/digest", digest);
  sh("cd '" + dir + "' && openssl pkeyutl -sign -inkey sign.pem -rawin -in digest -out sig 2>&1");
  json manifest{{"schemaVersion", 1},
                {"version", "v" + newVersion},
                {"artifacts",
                 {{{"platform", "linux"},
                   {"arch", BuildArch()},
                   {"url", "../../files/" + file},
                   {"size", archive.size()},
                   {"digestAlgo", "sha256"},
                   {"digest", EncodeBase64(digest)},
                   {"signatureAlgo", "ed25519"},
                   {"signature", EncodeBase64(readFile(dir + "/sig"))}}}}};
  writeBinary(www + "/updates/qev/latest.json", manifest.dump());

  HttpsServer server(www, dir + "/tls.pem", dir + "/tls.key");
  ASSERT_GT(server.Port(), 0);
  Events events;
  auto updater = Updater::New(
      Settings{
          .CurrentVersion = oldVersion,
          .ManifestURL = fmt::format("https://127.0.0.1:{}/updates/qev/latest.json", server.Port()),
          .PublicKeyPEM = readFile(dir + "/sign.pub"),
          .WorkDir = dir + "/work",
          .Executable = installed + "/qev-desktop",
          .CAFile = dir + "/tls.pem",
          .RestartArgs = {"--version"}},
      std::make_shared<Runner>(), std::make_shared<qev::testing::ManualClock>(),
      [&events](const std::string& name, const std::string& payload) {
        events.Add(name, payload);
      });
  ASSERT_TRUE(updater) << updater.error().message;
  auto found = (*updater)->Check({});
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->Version, newVersion);
  auto done = (*updater)->DownloadAndInstall({});
  ASSERT_TRUE(done) << done.error().message;

  // The new desktop program is started with --version; what it prints comes through this pipe.
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::fflush(stdout);
  int saved = ::dup(1);
  ::dup2(out[1], 1);
  auto restarted = (*updater)->Restart();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(out[1]);
  ASSERT_TRUE(restarted) << restarted.error().message;
  updater->reset();  // lets the new program start
  std::string printed;
  pollfd p{out[0], POLLIN, 0};
  while (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) == 1) {
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  EXPECT_EQ(printed, VersionLine(newVersion));

  EXPECT_EQ(sh(installed + "/qev --version"), VersionLine(newVersion));
  EXPECT_EQ(sh(installed + "/qev-desktop --version"), VersionLine(newVersion));
  EXPECT_EQ(sh(installed + "/qev.old --version"), VersionLine(oldVersion));
  EXPECT_EQ(sh(installed + "/qev-desktop.old --version"), VersionLine(oldVersion));
  EXPECT_FALSE(fs::exists(dir + "/work/staged"));
}

// A front in the desktop program's place (what an updater that took the release's qev for the
// desktop program once installed) refuses to start itself instead of doing so for ever.
TEST_F(BuiltProgramsTest, AFrontInTheDesktopProgramsPlaceDoesNotStartItself) {
  fs::copy_file(QEV_BUILT_FRONT, dir + "/qev");
  fs::copy_file(QEV_BUILT_FRONT, dir + "/qev-desktop");
  std::FILE* p = ::popen(("env -u XDG_RUNTIME_DIR timeout 10 '" + dir + "/qev' 2>&1").c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_THAT(out, HasSubstr("is this program, not the desktop program"));
}

#endif

}  // namespace
}  // namespace qev::desktop::updates
