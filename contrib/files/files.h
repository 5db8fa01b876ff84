#pragma once

// The files provider's text and path helpers. register.h holds the provider and its command.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/context.h"
#include "ports/host.h"

namespace qev::contrib::files {

// The desktop is asked for at most this many names per search, across every query variant.
inline constexpr int nameLimit = 200;
// Rows per answer, the folder shortcut included.
inline constexpr int rowLimit = 20;

// Trimmed and lower-cased.
std::string fold(std::string_view text);
// The folded text, then its other-language folder word when it is exactly one.
std::vector<std::string> queryVariants(std::string_view text);
// The home folder's Documents, Downloads or Desktop folder when the text begins one of their
// names (in either language); empty otherwise or without a home folder.
std::string matchShortcut(std::string_view text, const std::string& home);

// Whether the search's answer is an absolute path to something that exists (a dangling link
// included). Nothing else is a found file, and nothing else may reach the opening, where it
// could read as a link.
bool isFoundPath(const std::string& path);
// path with "." and ".." worked out and no trailing slash, so that one file has one spelling;
// a relative path is left as it is.
std::string normalPath(std::string_view path);
// False for system, cache and hidden places.
bool shouldKeep(std::string_view path);
// The modification time; unreadableTime when the path cannot be read.
inline constexpr ports::Time unreadableTime = ports::Time::min();
ports::Time recency(const std::string& path);

double hitScore(std::string_view query, std::string_view name, std::string_view path,
                bool isShortcut);
// The path's folder, with the home folder written as "~".
std::string abbreviatedParent(const std::string& path, const std::string& home);

// The folder of a slash-separated path.
std::string dirName(std::string_view path);

}  // namespace qev::contrib::files
