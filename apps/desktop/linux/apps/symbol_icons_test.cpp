#include "apps/desktop/linux/apps/symbol_icons.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contrib/system/system.h"
#include "contrib/windows/windows.h"

namespace qev::desktop {
namespace {

struct Named {
  // Name to the file that names it.
  std::map<std::string, std::string> symbols, bundles;
};

// Every symbol name the providers' sources give an icon, with the file that gives it. The
// providers name them as an icon's or an action's field (".Ref = …", ".Icon = …", a glyph field,
// an "icon = …" that a row takes later, each possibly a choice between two), through a tile(…)
// or action(…) helper, or as a catalogue entry's symbol, which comes just before its tint. An
// icon of kind IconBundle names an application by bundle identifier instead.
Named namedInContrib() {
  static const std::regex bundle(R"(\.Kind\s*=\s*kernel::IconBundle\s*,\s*\.Ref\s*=\s*"([^"]*)\")");
  static const std::regex assigned(R"((?:\.Ref|\.Icon|\.glyph|\bicon)\s*=\s*([^,;{}]*))");
  static const std::regex tile(R"(\btile\(\s*"([^"]*)\")");
  static const std::regex action(R"(\baction\(\s*"[^"]*"\s*,\s*"[^"]*"\s*,\s*"([^"]*)\")");
  static const std::regex beforeTint(
      R"re("([^"]*)"\s*,\s*"(?:blue|red|orange|yellow|green|purple|indigo|pink|teal|cyan|mint|gray)")re");
  static const std::regex literal(R"re("([^"\\]*)")re");

  Named found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(QEV_CONTRIB_SOURCES)) {
    const auto& path = item.path();
    const std::string name = path.filename().string();
    if (!item.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
        name.find("_test") != std::string::npos || name.starts_with("test_") ||
        path.string().find("/testdata/") != std::string::npos) {
      continue;
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const std::string file = std::filesystem::relative(path, QEV_CONTRIB_SOURCES).string();
    std::set<std::string> bundlesHere;
    for (std::sregex_iterator it(source.begin(), source.end(), bundle), end; it != end; ++it) {
      bundlesHere.insert((*it)[1]);
      found.bundles.emplace((*it)[1], file);
    }
    auto add = [&](const std::string& symbol) {
      if (!symbol.empty() && !bundlesHere.contains(symbol)) found.symbols.emplace(symbol, file);
    };
    for (std::sregex_iterator it(source.begin(), source.end(), assigned), end; it != end; ++it) {
      const std::string expr = (*it)[1];
      for (std::sregex_iterator lit(expr.begin(), expr.end(), literal); lit != end; ++lit) {
        add((*lit)[1]);
      }
    }
    for (const auto* pattern : {&tile, &action, &beforeTint}) {
      for (std::sregex_iterator it(source.begin(), source.end(), *pattern), end; it != end; ++it) {
        add((*it)[1]);
      }
    }
  }
  return found;
}

TEST(SymbolIcons, EverySymbolTheProvidersNameHasIcons) {
  const auto [symbols, bundles] = namedInContrib();
  // One of each way of naming a symbol, so a scan that stops seeing one fails here.
  for (const char* sample : {"moon.zzz.fill", "rectangle.lefthalf.inset.filled.arrow.left",
                             "wifi.slash", "text.alignleft", "pin.slash", "calendar.badge.minus",
                             "calendar.badge.exclamationmark", "link", "gearshape.fill"}) {
    EXPECT_TRUE(symbols.contains(sample)) << sample << " was not found in the providers";
  }
  for (const auto& [symbol, file] : symbols) {
    EXPECT_FALSE(SymbolIconNames(symbol).empty()) << symbol << " (" << file << ") has no icons";
  }
  EXPECT_TRUE(bundles.contains("com.apple.calculator"));
  for (const auto& [id, file] : bundles) {
    EXPECT_FALSE(BundleIconNames(id).empty()) << id << " (" << file << ") has no icons";
  }
  // The page's own tile for an application without an icon.
  EXPECT_FALSE(SymbolIconNames("app").empty());
}

TEST(SymbolIcons, LookupsAreExact) {
  EXPECT_TRUE(SymbolIconNames("").empty());
  EXPECT_TRUE(SymbolIconNames("Lock.Fill").empty());
  EXPECT_TRUE(SymbolIconNames("lock.fill ").empty());
  EXPECT_EQ(BundleIconNames("com.apple.calculator").front(), "org.gnome.Calculator");
  EXPECT_EQ(BundleIconNames("COM.Apple.Calculator").size(),
            BundleIconNames("com.apple.calculator").size());
  EXPECT_TRUE(BundleIconNames("org.gnome.Calculator").empty());
  for (std::string_view symbol : MappedSymbols()) {
    for (std::string_view icon : SymbolIconNames(symbol)) {
      EXPECT_FALSE(icon.empty()) << symbol;
      EXPECT_EQ(icon.find_first_of("/ \t"), std::string_view::npos) << symbol << ": " << icon;
    }
  }
}

// Rows of one list must not look alike: each window layout and each system action has a
// first choice of its own.
TEST(SymbolIcons, LayoutsAndSystemActionsHaveTheirOwnFirstChoice) {
  auto firstChoices = [](const auto& catalogue) {
    std::map<std::string_view, std::string> seen;
    for (const auto& a : catalogue) {
      auto names = SymbolIconNames(a.symbol);
      if (names.empty()) {
        ADD_FAILURE() << a.title << ": " << a.symbol << " has no icons";
        continue;
      }
      auto [it, fresh] = seen.emplace(names.front(), a.title);
      EXPECT_TRUE(fresh) << a.title << " and " << it->second << " both draw " << names.front();
    }
    return seen.size();
  };
  EXPECT_EQ(firstChoices(contrib::windows::catalogue()), contrib::windows::catalogue().size());
  EXPECT_EQ(firstChoices(contrib::system::catalogue({})), contrib::system::catalogue({}).size());
}

}  // namespace
}  // namespace qev::desktop
