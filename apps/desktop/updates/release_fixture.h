#pragma once

// What the updater's tests share: signed release archives made on the spot, and stand-ins for
// the programs they hold.

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qev::desktop::updates::fixture {

// How long a test waits for what the updater does on its own threads.
inline constexpr auto patience = std::chrono::seconds(20);

inline std::string sha256(std::string_view data) {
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

inline void writeBinary(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), 0755);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string makeArchive(const std::string& path, bool zip,
                               const std::vector<Entry>& entries) {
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
inline std::string script(const std::string& version, const std::string& marker = "") {
  std::string s =
      "#!/bin/sh\nif [ \"$1\" = --version ]; then echo qev " + version + "; exit 0; fi\n";
  if (!marker.empty()) s += "echo started " + version + " > '" + marker + "'\n";
  return s;
}

// A release archive: the front and the desktop program side by side in qev-<version>/.
inline std::string release(const std::string& path, const std::string& version,
                           const std::string& front, const std::string& desktop) {
  const std::string top = "qev-" + version;
  return makeArchive(path, false,
                     {{top, "", AE_IFDIR},
                      {top + "/README", "hello"},
                      {top + "/qev", front},
                      {top + "/qev-desktop", desktop}});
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
  nlohmann::ordered_json WaitFor(const std::string& name, std::size_t from = 0) {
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
    return nlohmann::ordered_json::parse(list_[at].second);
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

}  // namespace qev::desktop::updates::fixture
