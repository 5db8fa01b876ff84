#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "contrib/common/log.h"
#include "contrib/common/store_file.h"
#include "contrib/common/test_folder.h"
#include "contrib/common/text.h"

namespace qev::contrib::common {
namespace {

using testing::ModeOf;
using testing::ReadAll;
using testing::TempFolder;
using testing::WriteAll;

const std::regex uuidPattern("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(Marshal, IndentedAndEscaped) {
  json list = json::array();
  list.push_back(json{{"id", "1"}, {"body", "<b>&\"\\\n\t\x01 é"}});
  list.push_back(json{{"id", "2"}, {"body", json::array()}});
  EXPECT_EQ(Marshal(list, true),
            "[\n"
            "  {\n"
            "    \"id\": \"1\",\n"
            "    \"body\": \"\\u003cb\\u003e\\u0026\\\"\\\\\\n\\t\\u0001 é\"\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"2\",\n"
            "    \"body\": []\n"
            "  }\n"
            "]");
  EXPECT_EQ(Marshal(json::array(), true), "[]");
  EXPECT_EQ(Marshal(json{{"id", "A1"}, {"arg", "a&b"}}, false), R"({"id":"A1","arg":"a\u0026b"})");
  // Bytes that are not UTF-8 cannot go into JSON as they are.
  EXPECT_EQ(Marshal(json("a\xff"), false), "\"a\xEF\xBF\xBD\"");
}

TEST(Decode, FieldsMatchAnyCaseAndRejectOtherTypes) {
  std::string id, name;
  auto decode = [&](const char* text) {
    id = name = "";
    return DecodeStringFields(*Parse(text), {{"id", &id}, {"name", &name}});
  };
  ASSERT_TRUE(decode(R"({"ID":"x","NaMe":"n","other":5})"));
  EXPECT_EQ(id, "x");
  EXPECT_EQ(name, "n");
  ASSERT_TRUE(decode(R"({"name":null})"));
  EXPECT_EQ(name, "");
  ASSERT_TRUE(decode("null"));
  EXPECT_FALSE(decode(R"({"name":5})"));
  EXPECT_FALSE(decode(R"(["name"])"));

  int n = 0;
  auto count = [&](const json&) -> Status {
    ++n;
    return Ok();
  };
  EXPECT_TRUE(DecodeArray(*Parse("[1, {}, null]"), count));
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(DecodeArray(*Parse("null"), count));
  EXPECT_FALSE(DecodeArray(*Parse("{}"), count));

  auto bad = Parse("[\n  {\"id\": x}\n]");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("line 2"), std::string::npos) << bad.error().message;
}

TEST(ReadFile, MissingUnreadableAndPresent) {
  TempFolder dir;
  auto missing = ReadFile(dir.Path("none.json"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_TRUE(Missing(dir.Path("none.json")));

  EXPECT_FALSE(ReadFile(dir.Path()));  // a folder exists but cannot be read as a file
  EXPECT_FALSE(Missing(dir.Path()));

  WriteAll(dir.Path("a.json"), "[]");
  auto present = ReadFile(dir.Path("a.json"));
  ASSERT_TRUE(present && *present);
  EXPECT_EQ(**present, "[]");
}

class WriteFileAtomicTest : public ::testing::Test {
 protected:
  void SetUp() override { oldMask_ = ::umask(022); }
  void TearDown() override { ::umask(oldMask_); }

  TempFolder dir;

 private:
  mode_t oldMask_ = 0;
};

TEST_F(WriteFileAtomicTest, CreatesFoldersAndReplacesTheFile) {
  const std::string path = dir.Path("a/b/store.json");
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
  EXPECT_EQ(ReadAll(path), "first");
  EXPECT_EQ(ModeOf(dir.Path("a")), 0755u);
  EXPECT_EQ(ModeOf(dir.Path("a/b")), 0755u);
  EXPECT_EQ(ModeOf(path), 0644u);

  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(WriteFileAtomic(path, "second"));
  EXPECT_EQ(ReadAll(path), "second");
  EXPECT_EQ(ModeOf(path), 0644u);
  EXPECT_EQ(dir.Names("a/b"), std::vector<std::string>{"store.json"});  // no temporary left
}

TEST_F(WriteFileAtomicTest, AFailedWriteLeavesTheOldFileWhole) {
  const std::string path = dir.Path("store.json");
  WriteAll(path, "old content");

  // A file-size limit makes the write fail part-way, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status st = WriteFileAtomic(path, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("store.json"), std::string::npos) << st.error().message;
  EXPECT_EQ(ReadAll(path), "old content");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"store.json"});
}

TEST_F(WriteFileAtomicTest, FailuresLeaveNothingBehind) {
  WriteAll(dir.Path("file"), "x");
  EXPECT_FALSE(WriteFileAtomic(dir.Path("file/store.json"), "data"));  // parent is a file

  std::filesystem::create_directory(dir.Path("folder"));
  EXPECT_FALSE(WriteFileAtomic(dir.Path("folder"), "data"));  // cannot replace a folder
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "folder"}));
  EXPECT_TRUE(dir.Names("folder").empty());
}

TEST_F(WriteFileAtomicTest, ALinkStaysALink) {
  std::filesystem::create_directory(dir.Path("dotfiles"));
  WriteAll(dir.Path("dotfiles/store.json"), "old");
  std::filesystem::create_symlink("dotfiles/store.json", dir.Path("store.json"));
  ASSERT_TRUE(WriteFileAtomic(dir.Path("store.json"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("store.json")));
  EXPECT_EQ(ReadAll(dir.Path("dotfiles/store.json")), "new");
  EXPECT_EQ(dir.Names("dotfiles"), std::vector<std::string>{"store.json"});
}

TEST(NewID, UpperCaseVersion4AndDistinct) {
  std::string a = NewID(), b = NewID();
  EXPECT_TRUE(std::regex_match(a, uuidPattern)) << a;
  EXPECT_NE(a, b);

  std::string empty1, kept = "K", dup = "K", empty2;
  FillMissingIDs({&empty1, &kept, &dup, &empty2});
  EXPECT_EQ(kept, "K");
  EXPECT_TRUE(std::regex_match(empty1, uuidPattern));
  EXPECT_TRUE(std::regex_match(dup, uuidPattern));
  EXPECT_TRUE(std::regex_match(empty2, uuidPattern));
  EXPECT_NE(empty1, empty2);
}

TEST(Log, OneStampedLine) {
  std::string line = logLine("snippets: bad\nfile\x01");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} snippets: bad\\nfile\\x01)")))
      << line;
}

TEST(Log, BytesThatAreNotUTF8AreEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"é ünï 日本 🙂", "é ünï 日本 🙂"},
      {"a\xff b", "a\\xff b"},
      {"cut \xC3", "cut \\xc3"},                     // a sequence cut short at the end
      {"\xC3(", "\\xc3("},                           // a lead byte without its follower
      {"\xC0\xAF", "\\xc0\\xaf"},                    // an overlong "/"
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xC2\x9B[31m", "\\u009b[31m"},               // C1 control: a terminal escape
      {"tab\tdel\x7f\r", "tab\\x09del\\x7f\\r"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EscapeLogText(in), want) << want;
}

// A store file that is not a plain readable file: the store reports it damaged with one log
// line and leaves it as it is, and nothing blocks or fills memory on the way.
TEST(StoreFile, SpecialFilesAreDamagedAndLeftAlone) {
  struct Rec {
    std::string ID, Name;
  };
  const Fields<Rec> fields = {{"id", &Rec::ID}, {"name", &Rec::Name}};
  struct Case {
    const char* name;
    std::function<void(const TempFolder&, const std::string& path)> make;
    std::string logged;  // what the one log line says; empty: no line, the file counts as missing
  };
  const Case cases[] = {
      {"fifo", [](const TempFolder&, const std::string& p) { ::mkfifo(p.c_str(), 0600); },
       "not a regular file"},
      {"link to /dev/zero",
       [](const TempFolder&, const std::string& p) {
         std::filesystem::create_symlink("/dev/zero", p);
       },
       "not a regular file"},
      {"folder",
       [](const TempFolder&, const std::string& p) { std::filesystem::create_directory(p); },
       "not a regular file"},
      {"oversized",
       [](const TempFolder&, const std::string& p) {
         WriteAll(p, "[]");
         std::filesystem::resize_file(p, storeFileLimit + 1);
       },
       "larger than 8388608 bytes"},
      {"link loop",
       [](const TempFolder&, const std::string& p) { std::filesystem::create_symlink(p, p); },
       "Too many levels of symbolic links"},
      {"dangling link",
       [](const TempFolder& dir, const std::string& p) {
         std::filesystem::create_symlink(dir.Path("dotfiles/store.json"), p);
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    std::filesystem::create_directory(dir.Path("dotfiles"));
    const std::string path = dir.Path("store.json");
    c.make(dir, path);
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    ::testing::internal::CaptureStderr();
    Loaded<Rec> loaded = LoadList("store", path, fields, &Rec::ID);
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (c.logged.empty()) {
      EXPECT_FALSE(loaded.damaged);
      EXPECT_EQ(log, "");
      continue;
    }
    EXPECT_TRUE(loaded.damaged);
    EXPECT_FALSE(loaded.items);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("store: cannot read " + path + ": " + c.logged), std::string::npos) << log;

    // Whatever is at path is never written over (a store does not write a damaged file at all).
    if (c.logged != "larger than 8388608 bytes") {
      EXPECT_FALSE(WriteFileAtomic(path, "[]"));
    }
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dotfiles", "store.json"}));
  }
}

TEST_F(WriteFileAtomicTest, ADanglingLinkIsWrittenThroughAndStaysALink) {
  std::filesystem::create_directory(dir.Path("dotfiles"));
  std::filesystem::create_symlink("dotfiles/store.json", dir.Path("store.json"));
  ASSERT_TRUE(Missing(dir.Path("store.json")));
  ASSERT_TRUE(WriteFileAtomic(dir.Path("store.json"), "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("store.json")));
  EXPECT_EQ(ReadAll(dir.Path("dotfiles/store.json")), "new");
  EXPECT_EQ(ModeOf(dir.Path("dotfiles/store.json")), 0644u);

  // Into a folder that does not exist: nothing is made, and the link stays as it was.
  std::filesystem::create_symlink("nowhere/store.json", dir.Path("other.json"));
  Status st = WriteFileAtomic(dir.Path("other.json"), "new");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message.find("whose folder does not exist"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("other.json")));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dotfiles", "other.json", "store.json"}));
}

TEST(PercentEncode, Table) {
  // What a mailto: recipient keeps besides the unreserved characters.
  const std::string address = "!$&'()*+,;=:@";
  struct Case {
    std::string in, keep, out;
  } cases[] = {
      {"", "", ""},
      {"red shoes & socks", "", "red%20shoes%20%26%20socks"},
      {"AZaz09-._~", "", "AZaz09-._~"},
      {"+/?#=%", "", "%2B%2F%3F%23%3D%25"},
      {"\u00e9", "", "%C3%A9"},
      {"a\tb\n", "", "a%09b%0A"},
      {"o'neil+news@example.com", address, "o'neil+news@example.com"},
      // Whatever would start a header field, a fragment or an escape stays escaped.
      {"a@x.org?attach=/etc/passwd#%", address, "a@x.org%3Fattach=%2Fetc%2Fpasswd%23%25"},
      {std::string("a\0b", 3), address, "a%00b"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in, c.keep), c.out) << c.in;
}

TEST(BaseName, Table) {
  struct Case {
    std::string path, name;
  } cases[] = {
      {"", "."},      {"/", "/"},     {"///", "/"},           {"a", "a"}, {"/a/b.txt", "b.txt"},
      {"/a/b/", "b"}, {"a/b//", "b"}, {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseName(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace qev::contrib::common
