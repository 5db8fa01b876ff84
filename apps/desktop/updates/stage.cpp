#include "apps/desktop/updates/stage.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace qev::desktop::updates {

namespace fs = std::filesystem;

namespace {

struct Reader {
  archive* a = archive_read_new();
  ~Reader() { archive_read_free(a); }
};
struct Writer {
  archive* a = archive_write_disk_new();
  ~Writer() { archive_write_free(a); }
};

std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The archive's symbolic links unpacked so far: each one's path (without "." parts) and target.
using Links = std::map<std::string, std::string>;

// As many links as the kernel follows in one path before it gives up.
constexpr int maxHops = 40;

// Whether path, relative to the staging folder, stays inside it when the archive's links are
// followed the way the kernel will follow them once they are on disk.
bool resolvesInside(std::string_view path, const Links& links) {
  if (path.empty() || path.front() == '/') return false;
  std::vector<std::string> at;
  auto rest = components(path);
  std::reverse(rest.begin(), rest.end());  // a stack: the next part at the back
  int hops = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(std::move(part));
    auto link = links.find(joined(at));
    if (link == links.end()) continue;
    if (++hops > maxHops || link->second.empty() || link->second.front() == '/') return false;
    at.pop_back();  // the link's target is read from the folder holding the link
    auto target = components(link->second);
    rest.insert(rest.end(), target.rbegin(), target.rend());
  }
  return true;
}

std::string parentOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

}  // namespace

bool IsArchive(std::string_view filetype) {
  return filetype == "zip" || filetype == "tar.gz" || filetype == "tgz";
}

bool StaysInside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  int depth = 0;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

Status Unpack(const std::string& archivePath, const std::string& dir) {
  Reader in;
  Writer out;
  if (!in.a || !out.a) return Fail("updater: cannot unpack: out of memory");
  archive_read_support_filter_gzip(in.a);
  archive_read_support_format_zip(in.a);
  archive_read_support_format_tar(in.a);
  archive_read_support_format_gnutar(in.a);
  // Our own checks come first; these keep libarchive from following a link out on its own.
  archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                            ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_filename(in.a, archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return Fail(fmt::format("updater: cannot unpack: {}", archive_error_string(in.a)));
  }
  const std::string root = dir + "/";
  Links links;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(in.a, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      return Fail(fmt::format("updater: cannot unpack: {}", archive_error_string(in.a)));
    }
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    if (!StaysInside(name) || !resolvesInside(name, links)) {
      return Fail(fmt::format("updater: archive entry {} escapes the staging folder", name));
    }
    mode_t type = archive_entry_filetype(e);
    if (const char* hard = archive_entry_hardlink(e)) {
      if (!StaysInside(hard) || !resolvesInside(hard, links)) {
        return Fail(fmt::format("updater: archive entry {} escapes the staging folder", name));
      }
      archive_entry_set_hardlink(e, (root + hard).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (!target || !StaysInside(parentOf(name) + target)) {
        return Fail(
            fmt::format("updater: archive entry {} links outside the staging folder", name));
      }
      links[joined(components(name))] = target;
      // A later link can turn an earlier one outward ("b" -> "a/.." is harmless until "a" -> "."
      // arrives), so every link is checked again against the links known now.
      for (const auto& [path, to] : links) {
        if (!resolvesInside(parentOf(path) + to, links)) {
          return Fail(
              fmt::format("updater: archive entry {} links outside the staging folder", path));
        }
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return Fail(fmt::format("updater: archive entry {} is not a file or folder", name));
    }
    // No set-id bits or world-writable files from a download.
    mode_t perm = archive_entry_perm(e);
    if (type == AE_IFDIR)
      perm = 0755;
    else if (type == AE_IFREG)
      perm = (perm & 0111) ? 0755 : 0644;
    archive_entry_set_perm(e, perm);
    archive_entry_set_pathname(e, (root + name).c_str());
    if (archive_write_header(out.a, e) != ARCHIVE_OK) {
      return Fail(fmt::format("updater: cannot unpack {}: {}", name, archive_error_string(out.a)));
    }
    if (archive_entry_size(e) > 0) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      while ((rc = archive_read_data_block(in.a, &buf, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.a, buf, size, offset) != ARCHIVE_OK) {
          return Fail(
              fmt::format("updater: cannot unpack {}: {}", name, archive_error_string(out.a)));
        }
      }
      if (rc != ARCHIVE_EOF) {
        return Fail(fmt::format("updater: cannot unpack {}: {}", name, archive_error_string(in.a)));
      }
    }
    if (archive_write_finish_entry(out.a) != ARCHIVE_OK) {
      return Fail(fmt::format("updater: cannot unpack {}: {}", name, archive_error_string(out.a)));
    }
  }
  if (archive_write_close(out.a) != ARCHIVE_OK) {
    return Fail(fmt::format("updater: cannot unpack: {}", archive_error_string(out.a)));
  }
  return Ok();
}

Expected<ProgramPair> FindPrograms(const std::string& dir) {
  std::error_code ec;
  std::deque<fs::path> folders{fs::path(dir)};
  while (!folders.empty()) {
    fs::path folder = folders.front();
    folders.pop_front();
    std::vector<fs::path> children;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      auto st = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_regular_file(st) && it->path().filename() == releaseDesktop) {
        fs::path front = folder / releaseFront;
        if (!fs::is_regular_file(fs::symlink_status(front, ec))) {
          return Fail(fmt::format("updater: the release has no {} beside its {}", releaseFront,
                                  releaseDesktop));
        }
        return ProgramPair{front.string(), it->path().string()};
      }
      if (fs::is_directory(st)) children.push_back(it->path());
    }
    for (auto& c : children) folders.push_back(std::move(c));
  }
  return Fail(fmt::format("updater: the release has no program {}", releaseDesktop));
}

}  // namespace qev::desktop::updates
