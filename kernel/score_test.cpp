#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/score.h"

namespace qev::kernel {
namespace {

TEST(Score, Table) {
  struct Case {
    std::string query, title, subtitle;
    double score;
  } cases[] = {
      // Title: the primary scale.
      {"calculator", "Calculator", "", 1000},
      {"calc", "Calculator", "", 900},
      {"calc", "Graphing Calculator", "", 820},
      {"vs", "Visual Studio", "", 760},
      {"vsc", "Visual Studio Code", "", 760},  // the acronym starts with the query
      {"vs", "Visual Studio Code", "", 760},
      {"vsx", "Visual Studio Code", "", 0},
      {"gc", "Graphing Calculator", "", 760},
      {"cul", "Calculator", "", 620},
      {"visual st", "Visual Studio", "", 900},
      {"abc d", "xx abc def", "", 620},  // a word start needs the whole query inside the word
      {"xy z", "x xy zz", "", 620},
      {"al st", "Visual Studio", "", 620},
      // One letter: equality, prefix or word start only.
      {"c", "C", "", 1000},
      {"c", "Calculator", "", 900},
      {"c", "Graphing Calculator", "", 820},
      {"a", "Calculator", "", 0},
      // Acronym needs two bytes, containment three.
      {"al", "Calculator", "", 0},
      {"lcu", "Calculator", "", 620},
      // Punctuation and other non-letters split words.
      {"studio", "visual-studio", "", 820},
      {"vs", "visual-studio", "", 760},
      {"json", "nlohmann.json", "", 820},
      {"bar", "foo_bar", "", 820},
      {"7", "Python 2.7", "", 820},
      {"studio", "Visual\u00a0Studio", "", 820},
      {"app", "my+app", "", 820},
      // Multi-byte text is folded and compared byte by byte.
      {"émile", "Émile Zola", "", 900},
      {"ÉMILE ZOLA", "émile zola", "", 1000},
      {"zola", "Émile Zola", "", 820},
      {"über", "Das Über Ding", "", 820},
      {"ber", "Über", "", 620},     // ü is a letter: no word starts at b
      {"éz", "Émile Zola", "", 0},  // the acronym holds only the first byte of é
      {"\xC3z", "Émile Zola", "", 760},
      {"京", "東京", "", 620},
      {"abc", "éabc", "", 620},
      {"abc", "😀abc", "", 820},  // an emoji is no letter
      {"abc", "𝐀abc", "", 620},  // a four-byte letter
      {"abc",
       "x\xff"
       "abc",
       "", 820},  // an invalid byte separates words
      {"abc",
       "\xC3\x89\xA9"
       "abc",
       "", 820},  // É, then a stray continuation byte
      // White space around query and title is ignored.
      {"  calc  ", "Calculator", "", 900},
      {"\u3000calc\u00a0", "Calculator", "", 900},
      {"calculator", "\u00a0 Calculator\u3000", "", 1000},
      // Subtitle: the secondary scale, below every title match.
      {"notes", "Zebra", "Notes", 520},
      {"not", "Zebra", "Notes app", 460},
      {"app", "Zebra", "Notes App", 420},
      {"ote", "Zebra", "Notes", 260},
      {"ot", "Zebra", "Notes", 0},
      {"vs", "Zebra", "Visual Studio", 0},  // no acronym on secondary text
      {"cul", "Calculator", "cul", 620},    // the title's score wins when above 0
      {"calc", "Zebra", "", 0},
      // Blank queries score nothing.
      {"", "Calculator", "Calculator", 0},
      {"   ", "Calculator", "", 0},
      {"\t\n", "", "", 0},
      {"\u00a0", "\u00a0", "", 0},
      {"\u3000", "Calculator", "", 0},
      {"\u2003 \u00a0", "Calculator", "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Score(c.query, c.title, c.subtitle), c.score)
        << "query '" << c.query << "' title '" << c.title << "' subtitle '" << c.subtitle << "'";
  }
}

TEST(Score, ScoreAllTakesBestOfOthers) {
  struct Case {
    std::string query, title;
    std::vector<std::string> others;
    double score;
  } cases[] = {
      {"notes", "Zebra", {"My notes", "Notes", "x"}, 520},
      {"not", "Zebra", {"Zeta", "Notes app"}, 460},
      {"ote", "Zebra", {"", "Notes"}, 260},
      {"not", "Zebra", {}, 0},
      {"calc", "Calculator", {"calc"}, 900},
      {" \u3000", "Calculator", {"Calculator"}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScoreAll(c.query, c.title, c.others), c.score) << c.query << " / " << c.title;
  }
}

TEST(Score, CommandMatches) {
  struct Case {
    std::string query, title;
    std::vector<std::string> keywords;
    bool matches;
  } cases[] = {
      {"", "Lock Screen", {"lock"}, false},
      {" \u00a0", "Lock Screen", {"lock"}, false},
      {"lock", "Lock Screen", {}, true},
      {"LOCK SCREEN", "Lock Screen", {}, true},
      {"scr", "Lock Screen", {}, true},
      {"ls", "Lock Screen", {}, false},    // an acronym is not enough
      {"cree", "Lock Screen", {}, false},  // nor containment in the title
      {"cree", "Lock Screen", {"screen saver"}, true},
      {"sleep", "Lock Screen", {"sleep", "suspend"}, true},
      {"sus", "Lock Screen", {"Suspend"}, true},
      {"saver", "Lock Screen", {"screen-saver"}, true},
      {"pe", "Lock Screen", {"suspend"}, false},
      {"pen", "Lock Screen", {"suspend"}, true},
      {"ss", "Lock", {"screen saver"}, false},
      {"x", "Lock Screen", {"", "   "}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommandMatches(c.query, c.title, c.keywords), c.matches)
        << c.query << " / " << c.title;
  }
}

TEST(ScoreText, FoldTrimsAndLowers) {
  struct Case {
    std::string text, folded;
  } cases[] = {
      {"  Émile\u00a0", "émile"},
      {"\u3000\u2003", ""},
      {"ÀÉÎ Ωmega", "àéî ωmega"},
      {"ȺȺȺȺ", "ⱥⱥⱥⱥ"},  // lower case takes more bytes here
      {"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`az{", "@abcdefghijklmnopqrstuvwxyz[`az{"},
      {"A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},  // invalid bytes are kept
      {"x \xc2\xa0\xe2", "x \xc2\xa0\xe2"},
      {"\u200bX\u200b", "\u200bx\u200b"},  // a zero-width space is no white space
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.text), c.folded) << c.text;
}

TEST(ScoreText, WordsAndAcronym) {
  struct Case {
    std::string text;
    std::vector<std::string_view> words;
    std::string acronym;
  } cases[] = {
      {"visual-studio code", {"visual", "studio", "code"}, "vsc"},
      {"nlohmann.json", {"nlohmann", "json"}, "nj"},
      {"  --  ", {}, ""},
      {"émile zola", {"émile", "zola"}, "\xC3z"},
      {"a\xff"
       "b",
       {"a", "b"},
       "ab"},
      {"2.7x", {"2", "7x"}, "27"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitWords(c.text), c.words) << c.text;
    EXPECT_EQ(acronym(c.text), c.acronym) << c.text;
  }
  EXPECT_TRUE(wordStarts("stu", "visual-studio"));
  EXPECT_FALSE(wordStarts("isu", "visual-studio"));
}

// The scorers skip over text they can rule out; on every query cut from these texts, at any
// byte, they must agree with the plain definition over words and acronyms.
TEST(ScoreText, ScorersAgreeWithWordDefinitions) {
  auto primary = [](std::string_view q, std::string_view t) -> double {
    if (t == q) return 1000;
    if (t.starts_with(q)) return 900;
    if (wordStarts(q, t)) return 820;
    if (q.size() >= 2 && acronym(t).starts_with(q)) return 760;
    if (q.size() >= 3 && t.find(q) != std::string_view::npos) return 620;
    return 0;
  };
  auto secondary = [](std::string_view q, std::string_view t) -> double {
    if (t.empty()) return 0;
    if (t == q) return 520;
    if (t.starts_with(q)) return 460;
    if (wordStarts(q, t)) return 420;
    if (q.size() >= 3 && t.find(q) != std::string_view::npos) return 260;
    return 0;
  };
  const std::vector<std::string> texts = {
      "visual studio code",
      "émile zola",
      "das über-ding",
      "東京タワー 2",
      "a😀b𝐀c d",
      "x\xff"
      "abc \xc3\xa9\xa9"
      "de",
      "\xe2\x82"
      "ab\xed\xa0\x80"
      "cd",
      "abab.aba_ab",
  };
  int failures = 0;
  for (const auto& t : texts) {
    for (std::size_t at = 0; at < t.size(); ++at) {
      for (std::size_t n = 1; n <= 6 && at + n <= t.size(); ++n) {
        const std::string q = t.substr(at, n);
        // Also a query that matches only partly, to reach the misses.
        for (const std::string& query : {q, q + "q"}) {
          if (scorePrimary(query, t) != primary(query, t) ||
              scoreSecondary(query, t) != secondary(query, t)) {
            ADD_FAILURE() << "query '" << query << "' text '" << t << "': primary "
                          << scorePrimary(query, t) << " want " << primary(query, t)
                          << ", secondary " << scoreSecondary(query, t) << " want "
                          << secondary(query, t);
            if (++failures == 10) return;
          }
        }
      }
    }
  }
}

TEST(Ranking, RelevanceAndPruning) {
  auto mode =
      std::make_shared<Mode>(Mode{.ID = "qev.clipboard", .OwnerProviderID = "qev.clipboard"});
  struct Case {
    std::string name, query;
    ModeRef mode;
    Result result;
    double relevance;
    bool pruned;
  } cases[] = {
      {"scored from title", "  calc ", nullptr, Result{.Title = "Calculator"}, 900, false},
      {"scored from subtitle", "ote", nullptr, Result{.Title = "Zebra", .Subtitle = "Notes"}, 260,
       false},
      {"no match at top level", "calc", nullptr, Result{.Title = "Zebra"}, 0, true},
      {"no match in a mode", "calc", mode, Result{.Title = "Zebra"}, 0, false},
      {"blank query", " \u3000", nullptr, Result{.Title = "Zebra"}, 0, false},
      {"empty query", "", nullptr, Result{.Title = "Zebra"}, 0, false},
      {"enters a mode", "calc", nullptr, Result{.Title = "Zebra", .EntersMode = mode}, 0, false},
      {"consumes the query", "calc", nullptr, Result{.Title = "Zebra", .ConsumesQuery = true}, 0,
       false},
      {"provider relevance wins", "calc", nullptr, Result{.Title = "Zebra", .Relevance = 42}, 42,
       false},
      {"provider relevance over a match", "calc", nullptr,
       Result{.Title = "Calculator", .Relevance = 7}, 7, false},
      {"provider relevance of 0", "calc", nullptr, Result{.Title = "Calculator", .Relevance = 0}, 0,
       true},
      {"provider relevance below 0", "calc", nullptr,
       Result{.Title = "Calculator", .Relevance = -3}, -3, true},
      {"provider relevance below 0 in a mode", "calc", mode,
       Result{.Title = "Calculator", .Relevance = -3}, -3, false},
      {"provider relevance of 0 entering a mode", "calc", nullptr,
       Result{.Title = "Clipboard", .EntersMode = mode, .Relevance = 0}, 0, false},
  };
  for (const auto& c : cases) {
    double rel = relevanceOf(c.query, c.mode, c.result);
    EXPECT_EQ(rel, c.relevance) << c.name;
    EXPECT_EQ(shouldPrune(c.query, c.mode, rel, c.result), c.pruned) << c.name;
  }
}

scored candidate(std::string id, double relevance, int priority, int index,
                 bool preferred = false) {
  return scored{.row = Row{.ID = std::move(id), .Title = "title"},
                .relevance = relevance,
                .priority = priority,
                .index = index,
                .preferred = preferred};
}

std::vector<std::string> ids(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.ID);
  return out;
}

TEST(Ranking, MergeBagOrder) {
  // Three providers' answers in collection order: x (priority 10), y (50), z (10).
  std::vector<scored> bag = {
      candidate("x0", 500, 10, 0), candidate("x1", 900, 10, 1), candidate("x2", 500, 10, 2),
      candidate("y0", 500, 50, 0), candidate("z0", 500, 10, 0), candidate("z1", 500, 10, 1),
  };
  auto [rows, sel] = mergeBag(bag, "");
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"x1", "y0", "x0", "z0", "z1", "x2"}));
  EXPECT_EQ(rows[0], bag[1].row);
  EXPECT_EQ(sel, "x1");
}

TEST(Ranking, MergeBagKeepsCollectionOrderOnFullTies) {
  // Enough equal candidates that an unstable sort would move some.
  std::vector<scored> bag;
  std::vector<std::string> want;
  for (int i = 0; i < 64; ++i) {
    bag.push_back(candidate("r" + std::to_string(i), 300, 20, 0));
    want.push_back("r" + std::to_string(i));
  }
  bag.push_back(candidate("top", 301, 0, 9));
  want.insert(want.begin(), "top");
  EXPECT_EQ(ids(mergeBag(bag, "").first), want);
}

TEST(Ranking, MergeBagSelection) {
  struct Case {
    std::string name;
    std::vector<scored> bag;
    std::string prev, sel;
  } cases[] = {
      {"previous selection kept",
       {candidate("a", 900, 1, 0), candidate("b", 100, 1, 1), candidate("p", 500, 1, 2, true)},
       "b",
       "b"},
      {"previous gone: preferred row",
       {candidate("a", 900, 1, 0), candidate("p", 100, 1, 1, true)},
       "gone",
       "p"},
      {"no previous: preferred row",
       {candidate("a", 900, 1, 0), candidate("p", 100, 1, 1, true)},
       "",
       "p"},
      {"first preferred in sorted order",
       {candidate("p1", 100, 1, 0, true), candidate("a", 900, 1, 1),
        candidate("p2", 800, 1, 2, true)},
       "",
       "p2"},
      {"preferred row without an ID skipped",
       {candidate("", 900, 1, 0, true), candidate("p", 100, 1, 1, true)},
       "",
       "p"},
      {"no preferred: first row",
       {candidate("a", 100, 1, 0), candidate("b", 900, 1, 1)},
       "gone",
       "b"},
      {"no rows", {}, "gone", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mergeBag(c.bag, c.prev).second, c.sel) << c.name;
}

}  // namespace
}  // namespace qev::kernel
