#include "apps/desktop/linux/desktop/file_search.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "kernel/chan.h"

namespace qev::desktop {

std::vector<std::string> findArgv(const std::string& text, const std::string& folder) {
  return {"fdfind",  "--ignore-case", "--fixed-strings", "--absolute-path",
          "--color", "never",         "--print0",        "--",
          text,      folder};
}

std::vector<std::string> parsePaths(std::string_view text, int max) {
  std::vector<std::string> out;
  if (text.empty() || max <= 0) return out;
  std::size_t at = 0;
  while (at < text.size() && out.size() < static_cast<std::size_t>(max)) {
    std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<std::string> readSession(const kernel::Context& ctx, ports::Session& session, int max) {
  auto errs = session.Stderr();
  auto outs = session.Stdout();
  // Stop tokens end both helpers when this returns even if a queue never closes; the session's
  // own closing of its queues after Kill is what normally ends them.
  std::jthread drain;
  if (errs) {
    drain = std::jthread([errs](std::stop_token stop) {
      while (errs->Recv(stop)) {
      }
    });
  }
  std::jthread reader;
  struct finish {
    ports::Session& s;
    ~finish() {
      (void)s.Kill();
      (void)s.Wait();
    }
  } done{session};  // declared after the helpers, so the session ends before they are joined

  if (!outs) return {};
  auto delivered = std::make_shared<kernel::Chan<std::string>>(1);
  reader = std::jthread([outs, delivered, max, &session](std::stop_token stop) {
    std::string buffer;
    std::size_t entries = 0;
    bool killed = false;
    while (auto chunk = outs->Recv(stop)) {
      buffer.append(chunk->begin(), chunk->end());
      entries += std::count(chunk->begin(), chunk->end(), '\0');
      if (!killed && max > 0 && entries >= static_cast<std::size_t>(max)) {
        killed = true;
        (void)session.Kill();  // enough names: stop the tool, keep what it already wrote
      }
    }
    delivered->TrySend(std::move(buffer));
  });

  auto buffer = delivered->Recv(ctx.Token());
  if (!buffer) {
    (void)session.Kill();
    buffer = delivered->Recv();
  }
  return parsePaths(buffer.value_or(""), max);
}

Expected<std::vector<std::string>> FindFiles(const kernel::Context& ctx, ports::Sessions* sessions,
                                             ports::Runner* runner, const std::string& text,
                                             const std::string& folder, int limit) {
  if (limit <= 0 || ctx.Done()) return std::vector<std::string>{};
  const auto argv = findArgv(text, folder);
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  if (sessions) {
    auto session = sessions->Start(ctx, ports::Spec{.Name = argv[0], .Args = args});
    if (session && *session) return readSession(ctx, **session, limit);
  }
  if (!runner) return Fail("find files: nothing can run " + argv[0]);
  auto [result, status] = runner->Run(ctx, argv[0], args, ports::RunOpts{});
  if (!status) return std::unexpected(status.error());
  return parsePaths(result.Stdout, limit);
}

}  // namespace qev::desktop
