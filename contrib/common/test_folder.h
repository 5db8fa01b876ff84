#pragma once

// Test helpers for the stores: a fresh temporary folder, removed with everything in it when the
// test ends, and a user-data service rooted in it.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ports/host.h"

namespace qev::contrib::common::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qev-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

  // The names in a folder of it (the folder itself when rel is empty), sorted.
  std::vector<std::string> Names(const std::string& rel = "") const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(rel.empty() ? path_ : Path(rel), ec)) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline ino_t InodeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

// The user-data folder is root/qev; like the real one it need not exist yet.
class FolderUserData final : public ports::UserData {
 public:
  explicit FolderUserData(std::string root) : root_(std::move(root)) {}
  using UserData::Path;
  std::string Path(const std::vector<std::string>& parts) override {
    std::string p = root_ + "/qev";
    for (const auto& part : parts) p += "/" + part;
    return p;
  }

 private:
  std::string root_;
};

}  // namespace qev::contrib::common::testing
