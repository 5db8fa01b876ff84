#pragma once

// Text matching on the launcher's one scale (an exact title match is 1000; every match on
// secondary text scores below every match on the title), and the ordering of a search's
// candidates into rows with a selection.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/types.h"

namespace qev::kernel {

// Primary score of title, or when that is 0 the secondary score of subtitle.
double Score(std::string_view query, std::string_view title, std::string_view subtitle);
// Primary score of title, or when that is 0 the best secondary score over others.
double ScoreAll(std::string_view query, std::string_view title,
                const std::vector<std::string>& others);
// Whether a fixed command row with this title and these keywords is offered for query.
bool CommandMatches(std::string_view query, std::string_view title,
                    const std::vector<std::string>& keywords);

// ---- internal to the core ----

std::string fold(std::string_view text);
std::vector<std::string_view> splitWords(std::string_view text);
bool wordStarts(std::string_view query, std::string_view text);
std::string acronym(std::string_view text);
// Both take folded texts.
double scorePrimary(std::string_view query, std::string_view text);
double scoreSecondary(std::string_view query, std::string_view text);

// One candidate of a search.
struct scored {
  Row row;
  double relevance = 0;
  int priority = 0;
  int index = 0;
  bool preferred = false;
};

double relevanceOf(std::string_view query, const ModeRef& mode, const Result& r);
bool shouldPrune(std::string_view query, const ModeRef& mode, double relevance, const Result& r);
bool lessScored(const scored& a, const scored& b);
// The candidates (in collection order) as ordered rows, and the ID to select.
std::pair<std::vector<Row>, std::string> mergeBag(const std::vector<scored>& candidates,
                                                  const std::string& prevSelected);

}  // namespace qev::kernel
