#include "apps/desktop/logger.h"

#include <unistd.h>

#include <mutex>

#include <fmt/format.h>

#include "apps/desktop/linux/fd.h"
#include "contrib/common/log.h"

namespace qev::desktop {

std::string FormatLogLine(const std::tm& t, std::string_view text) {
  std::string line = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", t.tm_year + 1900,
                                 t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // One trailing line break is the line's own; anything else that could break or colour the
  // line is escaped.
  if (text.ends_with('\n')) text.remove_suffix(1);
  line += contrib::common::EscapeLogText(text);
  line += '\n';
  return line;
}

void Log(std::string_view text) {
  static std::mutex mu;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const std::string line = FormatLogLine(local, text);
  std::lock_guard lock(mu);
  (void)WriteAll(STDERR_FILENO, line);
}

}  // namespace qev::desktop
