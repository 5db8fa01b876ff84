#include "kernel/score.h"

#include <algorithm>

#include "kernel/text.h"

namespace qev::kernel {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

}  // namespace

std::string fold(std::string_view text) { return Lower(TrimSpace(text)); }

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
    if (startsWith(w, query)) return true;
  }
  return false;
}

std::string acronym(std::string_view text) {
  std::string a;
  for (auto w : splitWords(text)) a += w.front();
  return a;
}

double scorePrimary(std::string_view query, std::string_view text) {
  if (text == query) return 1000;
  if (startsWith(text, query)) return 900;
  if (wordStarts(query, text)) return 820;
  if (query.size() >= 2 && startsWith(acronym(text), query)) return 760;
  if (query.size() >= 3 && contains(text, query)) return 620;
  return 0;
}

double scoreSecondary(std::string_view query, std::string_view text) {
  if (text.empty()) return 0;
  if (text == query) return 520;
  if (startsWith(text, query)) return 460;
  if (wordStarts(query, text)) return 420;
  if (query.size() >= 3 && contains(text, query)) return 260;
  return 0;
}

double Score(std::string_view query, std::string_view title, std::string_view subtitle) {
  std::string q = fold(query);
  if (q.empty()) return 0;
  if (double s = scorePrimary(q, fold(title)); s > 0) return s;
  return scoreSecondary(q, fold(subtitle));
}

double ScoreAll(std::string_view query, std::string_view title,
                const std::vector<std::string>& others) {
  std::string q = fold(query);
  if (q.empty()) return 0;
  if (double s = scorePrimary(q, fold(title)); s > 0) return s;
  double best = 0;
  for (const auto& o : others) best = std::max(best, scoreSecondary(q, fold(o)));
  return best;
}

bool CommandMatches(std::string_view query, std::string_view title,
                    const std::vector<std::string>& keywords) {
  std::string q = fold(query);
  if (q.empty()) return false;
  if (Score(q, title, "") >= 820) return true;
  for (const auto& k : keywords) {
    std::string fk = fold(k);
    if (fk.empty()) continue;
    if (startsWith(fk, q) || wordStarts(q, fk) || (q.size() >= 3 && contains(fk, q))) return true;
  }
  return false;
}

double relevanceOf(std::string_view query, const ModeRef&, const Result& r) {
  if (r.Relevance) return *r.Relevance;
  return Score(TrimSpace(query), r.Title, r.Subtitle);
}

bool shouldPrune(std::string_view query, const ModeRef& mode, double relevance, const Result& r) {
  return !mode && !TrimSpace(query).empty() && !(relevance > 0) && !r.EntersMode &&
         !r.ConsumesQuery;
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
