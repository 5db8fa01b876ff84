#pragma once

// The icons of the desktop's theme that stand in for the names rows give their icons: symbol
// names ("lock.fill", "rectangle.lefthalf.filled") and applications known by another
// platform's bundle identifier ("com.apple.calculator"). Each maps to freedesktop icon names,
// best first; the last of each is one GTK itself carries, so every theme has it.

#include <span>
#include <string_view>

namespace qev::desktop {

// Our own symbolic icons ("qev-…-symbolic"), for shapes the themes have no name for, live in
// the program under this resource path (added to the icon theme before the first lookup).
inline constexpr std::string_view ownIconsResourcePath = "/qev/icons";

// The names for a symbol, best first; empty for a name not in the table.
std::span<const std::string_view> SymbolIconNames(std::string_view symbol);

// The names for an application known by another platform's bundle identifier (compared
// without regard to case), best first; empty for any other identifier.
std::span<const std::string_view> BundleIconNames(std::string_view bundleID);

// Every symbol name in the table.
std::span<const std::string_view> MappedSymbols();

}  // namespace qev::desktop
