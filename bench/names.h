#pragma once

// The names that benchmarks score: the shared list of realistic application names when it is
// there, otherwise a generated list of the same size, so a checkout without it still runs.

#include <array>
#include <cstddef>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace qev::bench {

inline std::vector<std::string> generatedNames(std::size_t n) {
  static constexpr std::array<const char*, 24> words = {
      "Visual",  "Studio", "Code",   "Calculator", "Graphing", "Terminal", "Mail",  "Photo",
      "Editor",  "Music",  "Player", "Firefox",    "Web",      "Browser",  "Files", "System",
      "Monitor", "Text",   "Notes",  "Calendar",   "Contacts", "Network",  "Café",  "Élan"};
  std::mt19937 rng(42);  // fixed seed: the same list on every run
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> count(1, 5);
  std::vector<std::string> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string name;
    for (int w = count(rng); w > 0; --w) {
      if (!name.empty()) name += ' ';
      name += words[pick(rng)];
    }
    out.push_back(std::move(name));
  }
  return out;
}

// Every non-empty line of the shared list, or generated names when the file cannot be read.
inline std::vector<std::string> AppNames() {
  std::vector<std::string> out;
  std::ifstream in(QEV_APP_NAMES);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(std::move(line));
  }
  if (out.empty()) out = generatedNames(10000);
  return out;
}

// What a user types, one prefix at a time: every prefix of a few words, matching and not.
inline const std::vector<std::string>& TypedPrefixes() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (std::string word : {"python", "gnome", "library", "terminal", "calc", "xyz"}) {
      for (std::size_t n = 1; n <= word.size(); ++n) out.push_back(word.substr(0, n));
    }
    return out;
  }();
  return keys;
}

}  // namespace qev::bench
