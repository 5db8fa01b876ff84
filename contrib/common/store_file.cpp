#include "contrib/common/store_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "kernel/text.h"

namespace qev::contrib::common {

namespace {

std::string errnoText(int err) {
  return std::strerror(err);
}

bool systemRandom(std::uint8_t* b, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(b + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Random bytes that differ from call to call even when the system source fails: identical
// identifiers would make two entries indistinguishable.
void randomBytes(std::uint8_t* b, std::size_t n) {
  if (systemRandom(b, n)) return;
  static std::atomic<std::uint64_t> counter{0};
  std::seed_seq seed{
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()),
      counter.fetch_add(1) + 1, static_cast<std::uint64_t>(::getpid())};
  std::mt19937_64 gen(seed);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(gen());
}

std::string hexUpper(const std::uint8_t* b, std::size_t n) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

Status mkdirAll(const std::string& dir) {
  if (dir.empty()) return Ok();
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail(dir + ": not a folder");
  }
  std::string parent = std::filesystem::path(dir).parent_path().string();
  if (!parent.empty() && parent != dir) {
    if (auto s = mkdirAll(parent); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    return Fail("create folder " + dir + ": " + errnoText(errno));
  }
  return Ok();
}

Status writeAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errnoText(errno));
    if (n == 0) return Fail("short write");
    done += static_cast<std::size_t>(n);
  }
  return Ok();
}

// Where the bytes for path really go: the end of the chain of symbolic links that starts at
// path (which need not exist yet), else path itself. Resolved link by link, since a dangling
// link resolves to nothing the standard library would follow.
Expected<std::string> target(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return Fail("resolve " + path + ": " + errnoText(errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return Fail("resolve " + path + ": " + ec.message());
    if (next.is_relative()) next = std::filesystem::path(at).parent_path() / next;
    at = next.string();
  }
  return Fail("resolve " + path + ": " + errnoText(ELOOP));
}

}  // namespace

std::string Marshal(const json& v, bool indent) {
  const std::string raw = v.dump(indent ? 2 : -1, ' ', false, json::error_handler_t::replace);
  // These three only ever occur inside strings, so replacing them everywhere is exact.
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Expected<json> Parse(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return Fail(e.what());
  }
}

Status DecodeArray(const json& v, const std::function<Status(const json&)>& each) {
  if (v.is_null()) return Ok();
  if (!v.is_array()) return Fail(std::string("expected an array, found ") + v.type_name());
  for (const auto& element : v) {
    if (auto s = each(element); !s) return s;
  }
  return Ok();
}

Status DecodeStringFields(const json& v, const FieldTargets& fields) {
  if (v.is_null()) return Ok();
  if (!v.is_object()) return Fail(std::string("expected an object, found ") + v.type_name());
  for (const auto& [key, value] : v.items()) {
    const std::string folded = kernel::Lower(key);
    for (const auto& [name, field] : fields) {
      if (kernel::Lower(name) != folded) continue;
      if (value.is_string()) {
        *field = value.get<std::string>();
      } else if (!value.is_null()) {
        return Fail("\"" + key + "\" must be a string, found " + value.type_name());
      }
      break;
    }
  }
  return Ok();
}

Expected<std::optional<std::string>> ReadRegularFile(const std::string& path, std::size_t limit) {
  // Looked at before opening, so a device is never opened; checked again on the descriptor,
  // which is what is read, and opened without blocking in case a pipe took the file's place.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail(errnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) return Fail("not a regular file");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail(errnoText(errno));
  }
  auto fail = [fd](std::string what) {
    ::close(fd);
    return Fail(std::move(what));
  };
  if (::fstat(fd, &st) != 0) return fail(errnoText(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return fail(tooLarge);
  // Read one byte past the limit, so a file that grows meanwhile is caught too.
  std::string data(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), limit) + 1,
                   '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (data.size() > limit) return fail(tooLarge);
      data.resize(std::min(data.size() * 2, limit + 1));
    }
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errnoText(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  return std::optional<std::string>(std::move(data));
}

Expected<std::optional<std::string>> ReadFile(const std::string& path) {
  return ReadRegularFile(path, storeFileLimit);
}

bool Missing(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

Status WriteFileAtomic(const std::string& path, std::string_view data) {
  auto dest = target(path);
  if (!dest) return std::unexpected(dest.error());
  const std::filesystem::path p(*dest);
  std::string dir = p.parent_path().string();
  if (*dest == path) {
    if (auto s = mkdirAll(dir); !s) return s;
  } else {
    // A link's target is the user's choice of place: written, but no folder is made for it.
    struct stat st {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return Fail(path + " links to " + *dest + ", whose folder does not exist; left as it is");
    }
  }
  if (struct stat st{}; ::stat(dest->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Fail(*dest + ": not a regular file; left as it is");
  }

  const std::string prefix = (dir.empty() ? "" : dir + "/") + "." + p.filename().string() + ".tmp-";
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    std::uint8_t suffix[6];
    randomBytes(suffix, sizeof suffix);
    tmp = prefix + hexUpper(suffix, sizeof suffix);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return Fail("create " + tmp + ": " + errnoText(errno));
  }
  if (fd < 0) return Fail("create " + tmp + ": " + errnoText(EEXIST));

  auto fail = [&](std::string what) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return Fail(std::move(what));
  };
  if (auto s = writeAll(fd, data); !s) return fail("write " + tmp + ": " + s.error().message);
  if (::fsync(fd) != 0) return fail("sync " + tmp + ": " + errnoText(errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail("close " + tmp + ": " + errnoText(errno));
  if (::rename(tmp.c_str(), dest->c_str()) != 0) {
    return fail("replace " + *dest + ": " + errnoText(errno));
  }

  // Makes the rename itself survive a crash; the new file is in place either way.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Ok();
}

std::string NewID() {
  std::uint8_t b[16];
  randomBytes(b, sizeof b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string hex = hexUpper(b, sizeof b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

void FillMissingIDs(const std::vector<std::string*>& ids) {
  std::set<std::string> seen;
  for (std::string* id : ids) {
    if (id->empty() || seen.contains(*id)) *id = NewID();
    seen.insert(*id);
  }
}

}  // namespace qev::contrib::common
