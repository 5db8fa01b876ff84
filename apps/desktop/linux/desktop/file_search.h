#pragma once

// Finding files by name with fdfind: read as it streams from a session, stopped once enough
// names arrived or the caller gave up; run to completion through the runner where no session
// starts.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/context.h"
#include "kernel/error.h"
#include "ports/host.h"

namespace qev::desktop {

// Up to limit files and folders below folder whose names contain text in any case, as absolute
// paths byte for byte. The session is tried first; the runner only when there is no session
// service or it cannot start one. A program that cannot run at all is an error.
Expected<std::vector<std::string>> FindFiles(const kernel::Context& ctx, ports::Sessions* sessions,
                                             ports::Runner* runner, const std::string& text,
                                             const std::string& folder, int limit);

// ---- internal, for the tests ----

// The program and its arguments: names containing the text in any case, fixed strings, absolute
// paths each ended by a NUL. After "--" the text is never taken as an option.
std::vector<std::string> findArgv(const std::string& text, const std::string& folder);

// The non-empty entries of NUL-separated text, at most max of them, byte for byte: a file name
// may hold any byte but NUL and "/", newlines, spaces and invalid UTF-8 included.
std::vector<std::string> parsePaths(std::string_view text, int max);

// Collects a session's NUL-separated output, killing the program once max entries arrived or
// when ctx ends. The session is always killed and waited for before this returns.
std::vector<std::string> readSession(const kernel::Context& ctx, ports::Session& session, int max);

}  // namespace qev::desktop
