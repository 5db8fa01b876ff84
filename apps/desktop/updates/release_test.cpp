#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "apps/desktop/linux/process/runner.h"
#include "apps/desktop/updates/manager.h"
#include "apps/desktop/updates/release_fixture.h"
#include "apps/desktop/updates/updater.h"
#include "tests/support/support.h"

extern char** environ;

namespace qev::desktop::updates {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using namespace fixture;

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
