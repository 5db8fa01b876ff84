#include "apps/desktop/updates/manager.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/updates/release_fixture.h"
#include "apps/desktop/updates/updater.h"
#include "tests/support/support.h"

namespace qev::desktop::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using namespace fixture;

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

}  // namespace
}  // namespace qev::desktop::updates
