#include "kernel/score.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "kernel/text.h"

namespace qev::kernel {
namespace {

// Scoring runs for every name on every keystroke: plain ASCII takes tables, and the folded
// texts live in buffers reused per thread, so a call allocates nothing once warm.

enum asciiFlags : unsigned char { asciiWord = 1, asciiSpace = 2 };

constexpr std::array<unsigned char, 128> asciiClass = [] {
  std::array<unsigned char, 128> a{};
  for (int c = 0; c < 128; ++c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      a[c] = asciiWord;
    }
    if (c == ' ' || (c >= '\t' && c <= '\r')) a[c] = asciiSpace;
  }
  return a;
}();

bool isAscii(unsigned char c) {
  return c < 0x80;
}
bool asciiIsSpace(unsigned char c) {
  return asciiClass[c] & asciiSpace;
}

// Where a text's last rune that is not white space ends, scanning forward from begin: UTF-8 is
// not safely decodable backwards past invalid bytes.
std::size_t trimmedEnd(std::string_view s, std::size_t begin, std::size_t end) {
  std::size_t keep = begin;
  for (std::size_t at = begin; at < end;) {
    Rune r = DecodeRune(s.substr(0, end), at);
    at += r.size;
    if (!IsSpace(r.cp)) keep = at;
  }
  return keep;
}

// fold(s) into out.
void foldInto(std::string& out, std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto c = static_cast<unsigned char>(s[begin]);
    if (isAscii(c)) {
      if (!asciiIsSpace(c)) break;
      ++begin;
      continue;
    }
    Rune r = DecodeRune(s, begin);
    if (!IsSpace(r.cp)) break;
    begin += r.size;
  }
  std::size_t end = s.size();
  // An ASCII byte always ends a rune, so trailing ASCII spaces can be dropped from the back.
  while (end > begin && isAscii(static_cast<unsigned char>(s[end - 1])) &&
         asciiIsSpace(static_cast<unsigned char>(s[end - 1]))) {
    --end;
  }
  if (end > begin && !isAscii(static_cast<unsigned char>(s[end - 1]))) {
    end = trimmedEnd(s, begin, end);
  }
  // Lower-casing never more than doubles a rune's bytes.
  out.resize_and_overwrite(2 * (end - begin), [from = s.data() + begin, n = end - begin](
                                                  char* buf, std::size_t) {
    const char* src = from;
    const std::size_t size = n;
    char* d = buf;
    for (std::size_t at = 0; at < size;) {
      // Eight ASCII bytes at a time: a byte between 'A' and 'Z' gains 0x20.
      constexpr std::uint64_t high = 0x8080808080808080ull;
      for (std::uint64_t x; at + 8 <= size; at += 8, d += 8) {
        std::memcpy(&x, src + at, 8);
        if (x & high) break;
        const std::uint64_t upper =
            (x + 0x3f3f3f3f3f3f3f3full) & ~(x + 0x2525252525252525ull) & high;
        x |= upper >> 2;
        std::memcpy(d, &x, 8);
      }
      if (at >= size) break;
      auto c = static_cast<unsigned char>(src[at]);
      if (isAscii(c)) {
        *d++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        ++at;
        continue;
      }
      Rune r = DecodeRune(std::string_view(src, size), at);
      if (r.cp < 0) {
        *d++ = src[at];  // invalid bytes are kept as they are
      } else {
        d += utf8proc_encode_char(utf8proc_tolower(r.cp), reinterpret_cast<utf8proc_uint8_t*>(d));
      }
      at += r.size;
    }
    return static_cast<std::size_t>(d - buf);
  });
}

// Calls fn with the byte offset of each word of a folded text (as splitWords finds them) until
// fn returns true; returns whether one did.
template <class F>
bool anyWordStart(std::string_view text, F&& fn) {
  const char* p = text.data();
  const std::size_t size = text.size();
  bool inWord = false;
  for (std::size_t at = 0; at < size;) {
    auto c = static_cast<unsigned char>(p[at]);
    bool word;
    std::size_t len = 1;
    if (isAscii(c)) {
      word = asciiClass[c] & asciiWord;
    } else {
      Rune r = DecodeRune(text, at);
      word = IsLetterOrNumber(r.cp);
      len = r.size;
    }
    if (word && !inWord && fn(at)) return true;
    inWord = word;
    at += len;
  }
  return false;
}

bool blank(std::string_view s) {
  for (std::size_t at = 0; at < s.size();) {
    Rune r = DecodeRune(s, at);
    if (!IsSpace(r.cp)) return false;
    at += r.size;
  }
  return true;
}

struct scratch {
  std::string q, a, b;
};

scratch& buffers() {
  thread_local scratch s;
  return s;
}

bool startsAt(std::string_view text, std::size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  if (prefix.empty()) return true;
  return text[at] == prefix[0] &&
         std::memcmp(text.data() + at + 1, prefix.data() + 1, prefix.size() - 1) == 0;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether the word that begins at `at` runs for at least n bytes.
bool wordHolds(std::string_view text, std::size_t at, std::size_t n) {
  const std::size_t end = at + n;
  while (at < end) {
    auto c = static_cast<unsigned char>(text[at]);
    if (isAscii(c)) {
      if (!(asciiClass[c] & asciiWord)) return false;
      ++at;
      continue;
    }
    Rune r = DecodeRune(text, at);
    if (!IsLetterOrNumber(r.cp)) return false;
    at += r.size;
  }
  return true;
}

// Whether the word that begins at `at` starts with q.
bool wordStartsWith(std::string_view text, std::size_t at, std::string_view q) {
  return startsAt(text, at, q) && wordHolds(text, at, q.size());
}

bool hasWordStarting(std::string_view q, std::string_view text) {
  return anyWordStart(text, [&](std::size_t at) { return wordStartsWith(text, at, q); });
}

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Whether the rune that ends at `at` (where a rune begins) is part of a word. Every byte that
// is not a continuation byte begins a rune when decoding forward, so stepping back to one
// finds the rune.
bool wordRuneBefore(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  auto c = static_cast<unsigned char>(text[at - 1]);
  if (isAscii(c)) return asciiClass[c] & asciiWord;
  std::size_t lead = at - 1;
  while (lead > 0 && at - lead < 4 && isContinuation(static_cast<unsigned char>(text[lead]))) {
    --lead;
  }
  Rune r = DecodeRune(text, lead);
  // Anything but one valid rune ending exactly here is a stray byte, which is no letter.
  return lead + r.size == at && IsLetterOrNumber(r.cp);
}

// The word and acronym cases of a text the query is not a prefix of.
double wordsAndInitials(std::string_view q, std::string_view text) {
  std::size_t initials = 0;  // leading bytes of q matched by the acronym so far
  bool acronymLive = q.size() >= 2;
  bool word = anyWordStart(text, [&](std::size_t at) {
    if (wordStartsWith(text, at, q)) return true;
    if (acronymLive && initials < q.size()) {
      if (text[at] == q[initials]) {
        ++initials;
      } else {
        acronymLive = false;
      }
    }
    return false;
  });
  if (word) return 820;
  if (acronymLive && initials == q.size()) return 760;
  if (q.size() >= 3 && contains(text, q)) return 620;
  return 0;
}

enum class found { none, inside, wordStart };

// The best place q occurs in text: at the start of a word, elsewhere, or nowhere.
found occurrence(std::string_view q, std::string_view text) {
  const auto q0 = static_cast<unsigned char>(q[0]);
  if (isContinuation(q0)) {
    // Occurrences of such a query need not begin runes: walk the words instead.
    if (hasWordStarting(q, text)) return found::wordStart;
    return contains(text, q) ? found::inside : found::none;
  }
  found best = found::none;
  const char* base = text.data();
  for (std::size_t at = 0; at < text.size(); ++at) {
    const void* hit = std::memchr(base + at, q0, text.size() - at);
    if (!hit) break;
    at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (!startsAt(text, at, q)) continue;
    best = found::inside;
    if (!wordRuneBefore(text, at) && wordHolds(text, at, q.size())) return found::wordStart;
  }
  return best;
}

std::size_t firstWordStart(std::string_view text) {
  std::size_t first = std::string_view::npos;
  anyWordStart(text, [&](std::size_t at) {
    first = at;
    return true;
  });
  return first;
}

double primary(std::string_view q, std::string_view text) {
  if (startsAt(text, 0, q)) return text.size() == q.size() ? 1000 : 900;
  // An acronym can only start with q when the first word does; only then are all words
  // walked. Otherwise what counts is where q occurs.
  if (q.size() >= 2) {
    std::size_t first = firstWordStart(text);
    if (first != std::string_view::npos && text[first] == q[0]) return wordsAndInitials(q, text);
  }
  switch (occurrence(q, text)) {
    case found::wordStart:
      return 820;
    case found::inside:
      return q.size() >= 3 ? 620 : 0;
    case found::none:
      return 0;
  }
  return 0;
}

double secondary(std::string_view q, std::string_view text) {
  if (text.empty()) return 0;
  if (startsAt(text, 0, q)) return text.size() == q.size() ? 520 : 460;
  switch (occurrence(q, text)) {
    case found::wordStart:
      return 420;
    case found::inside:
      return q.size() >= 3 ? 260 : 0;
    case found::none:
      return 0;
  }
  return 0;
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  foldInto(out, text);
  return out;
}

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    Rune r = DecodeRune(text, at);
    if (IsLetterOrNumber(r.cp)) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    at += r.size;
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

bool wordStarts(std::string_view query, std::string_view text) {
  for (auto w : splitWords(text)) {
    if (w.starts_with(query)) return true;
  }
  return false;
}

std::string acronym(std::string_view text) {
  std::string a;
  for (auto w : splitWords(text)) a += w.front();
  return a;
}

double scorePrimary(std::string_view query, std::string_view text) {
  return primary(query, text);
}

double scoreSecondary(std::string_view query, std::string_view text) {
  return secondary(query, text);
}

double Score(std::string_view query, std::string_view title, std::string_view subtitle) {
  scratch& s = buffers();
  foldInto(s.q, query);
  if (s.q.empty()) return 0;
  foldInto(s.a, title);
  if (double p = primary(s.q, s.a); p > 0) return p;
  foldInto(s.b, subtitle);
  return secondary(s.q, s.b);
}

double ScoreAll(std::string_view query, std::string_view title,
                const std::vector<std::string>& others) {
  scratch& s = buffers();
  foldInto(s.q, query);
  if (s.q.empty()) return 0;
  foldInto(s.a, title);
  if (double p = primary(s.q, s.a); p > 0) return p;
  double best = 0;
  for (const auto& o : others) {
    foldInto(s.b, o);
    best = std::max(best, secondary(s.q, s.b));
  }
  return best;
}

bool CommandMatches(std::string_view query, std::string_view title,
                    const std::vector<std::string>& keywords) {
  scratch& s = buffers();
  foldInto(s.q, query);
  const std::string_view q = s.q;
  if (q.empty()) return false;
  foldInto(s.a, title);
  if (primary(q, s.a) >= 820) return true;
  for (const auto& k : keywords) {
    foldInto(s.b, k);
    const std::string_view fk = s.b;
    if (fk.empty()) continue;
    if (startsAt(fk, 0, q)) return true;
    const found f = occurrence(q, fk);
    if (f == found::wordStart || (f == found::inside && q.size() >= 3)) return true;
  }
  return false;
}

double relevanceOf(std::string_view query, const ModeRef&, const Result& r) {
  if (r.Relevance) return *r.Relevance;
  return Score(query, r.Title, r.Subtitle);  // Score trims the query itself
}

bool shouldPrune(std::string_view query, const ModeRef& mode, double relevance, const Result& r) {
  return !mode && !blank(query) && !(relevance > 0) && !r.EntersMode && !r.ConsumesQuery;
}

bool lessScored(const scored& a, const scored& b) {
  if (a.relevance != b.relevance) return a.relevance > b.relevance;
  if (a.priority != b.priority) return a.priority > b.priority;
  return a.index < b.index;
}

std::pair<std::vector<Row>, std::string> mergeBag(const std::vector<scored>& candidates,
                                                  const std::string& prevSelected) {
  std::vector<const scored*> order;
  order.reserve(candidates.size());
  for (const auto& c : candidates) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const scored* a, const scored* b) { return lessScored(*a, *b); });

  std::vector<Row> rows;
  rows.reserve(order.size());
  bool keepPrev = false;
  const std::string* preferred = nullptr;
  for (const scored* c : order) {
    if (!prevSelected.empty() && c->row.ID == prevSelected) keepPrev = true;
    if (!preferred && c->preferred && !c->row.ID.empty()) preferred = &c->row.ID;
    rows.push_back(c->row);
  }
  std::string sel;
  if (keepPrev) {
    sel = prevSelected;
  } else if (preferred) {
    sel = *preferred;
  } else if (!rows.empty()) {
    sel = rows.front().ID;
  }
  return {std::move(rows), std::move(sel)};
}

}  // namespace qev::kernel
