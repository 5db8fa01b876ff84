#include "apps/desktop/linux/pim/eds_match.h"

#include <algorithm>
#include <regex>
#include <string_view>
#include <utility>

#include "kernel/text.h"

namespace qev::desktop {
namespace {

std::string digitsOf(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

}  // namespace

std::string MeetingLink(const std::vector<std::string>& texts) {
  static const std::regex link(R"(https?://[^\s<>"']+)", std::regex::icase);
  for (const auto& text : texts) {
    std::smatch m;
    if (!std::regex_search(text, m, link)) continue;
    std::string url = m[0];
    while (!url.empty() && std::string_view(".,;:!?)>]").find(url.back()) != std::string::npos)
      url.pop_back();
    return url;
  }
  return "";
}

PersonEntry NewPersonEntry(contrib::contacts::Person person, const std::vector<std::string>& emails,
                           const std::vector<std::string>& phones) {
  PersonEntry e;
  e.Name = kernel::Lower(person.Name);
  for (const auto& m : emails) e.Emails += kernel::Lower(m) + "\n";
  for (const auto& p : phones) e.Digits += digitsOf(p) + "\n";
  e.Person = std::move(person);
  return e;
}

std::vector<contrib::contacts::Person> FindPeople(const std::vector<PersonEntry>& book,
                                                  const std::string& query, int limit,
                                                  const kernel::Context& ctx) {
  const std::string q = kernel::Lower(kernel::TrimSpace(query));
  const std::string qd = digitsOf(q);
  std::vector<std::pair<int, const PersonEntry*>> hits;
  if (q.empty() || limit <= 0) return {};
  for (const auto& e : book) {
    if (ctx.Done()) return {};
    if (e.Person.Name.empty()) continue;
    const auto at = e.Name.find(q);
    int rank = -1;
    if (at == 0) {
      rank = 0;
    } else if (at != std::string::npos) {
      rank = e.Name.find(" " + q) != std::string::npos ? 1 : 2;
    } else if (e.Emails.find(q) != std::string::npos) {
      rank = 3;
    } else if (qd.size() >= 3 && e.Digits.find(qd) != std::string::npos) {
      rank = 4;
    }
    if (rank >= 0) hits.emplace_back(rank, &e);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->Name < b.second->Name;
  });
  std::vector<contrib::contacts::Person> out;
  for (const auto& hit : hits) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(hit.second->Person);
  }
  return out;
}

}  // namespace qev::desktop
