#include "apps/desktop/linux/state/analytics.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "contrib/common/store_file.h"
#include "kernel/text.h"

namespace qev::desktop {

namespace {

constexpr const char* idFile = "analytics-id";
constexpr const char* offMarker = "analytics-off";
constexpr const char* firstRunMarker = "analytics-first-run-sent";
constexpr const char* os = "linux";
// An id file is one line; anything longer is not ours.
constexpr std::size_t idFileLimit = 4096;

bool exists(const std::string& path) {
  return !contrib::common::Missing(path);
}

bool fill(int fd, std::uint8_t* b, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, b + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool randomBytes(std::uint8_t* b, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::getrandom(b + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got == n) return true;
  // Kernels without getrandom still have the device.
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fill(fd, b, n);
  ::close(fd);
  return ok;
}

bool validID(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string MintUUID() {
  std::array<std::uint8_t, 16> b{};
  if (!randomBytes(b.data(), b.size())) return "00000000-0000-4000-8000-000000000000";
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

// What the environment says, when it says anything.
std::optional<bool> Analytics::forced() {
  auto e2e = env_("QEV_E2E");
  if (e2e && *e2e == "1") return false;
  std::string choice = kernel::Lower(kernel::TrimSpace(env_("QEV_ANALYTICS").value_or("")));
  if (choice == "1" || choice == "on" || choice == "yes" || choice == "true") return true;
  if (choice == "0" || choice == "no" || choice == "off" || choice == "false") return false;
  return std::nullopt;
}

bool Analytics::Enabled() {
  if (!data_) return false;
  if (auto env = forced()) return *env;
  return !exists(data_->Path(offMarker));
}

Status Analytics::SetEnabled(bool on) {
  if (!data_) return Fail("usage statistics: no user-data folder");
  if (forced()) return Fail("usage statistics are set by the environment (QEV_ANALYTICS)");
  const std::string marker = data_->Path(offMarker);
  if (!on) return contrib::common::WriteFileAtomic(marker, "");
  std::error_code ec;
  std::filesystem::remove(marker, ec);
  if (ec) return Fail("usage statistics: " + ec.message());
  return Ok();
}

std::string Analytics::deviceID() {
  std::lock_guard lock(mu_);
  const std::string path = data_->Path(idFile);
  if (auto text = contrib::common::ReadRegularFile(path, idFileLimit); text && *text) {
    std::string id = kernel::TrimSpace(**text);
    if (validID(id)) return id;
  }
  std::string id = MintUUID();
  (void)contrib::common::WriteFileAtomic(path, id + "\n");
  return id;
}

AnalyticsProfile Analytics::Profile() {
  if (!data_ || !Enabled()) return {.OS = os, .Version = version_};
  return {.Enabled = true,
          .DeviceID = deviceID(),
          .OS = os,
          .Version = version_,
          .FirstRun = !exists(data_->Path(firstRunMarker))};
}

bool Analytics::ConsumeFirstRun() {
  AnalyticsProfile p = Profile();
  if (!p.Enabled || !p.FirstRun || !data_) return false;
  (void)contrib::common::WriteFileAtomic(data_->Path(firstRunMarker), "1\n");
  return true;
}

}  // namespace qev::desktop
