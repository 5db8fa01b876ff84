#pragma once

// The parts of the desktop-data sources that need no data server: finding a meeting link in an
// event's texts and finding people in a cached address book.

#include <string>
#include <vector>

#include "contrib/contacts/contacts.h"
#include "kernel/context.h"

namespace qev::desktop {

// The first web link of the first text that has one: the texts are given in the order they are
// to be trusted (conference, URL, location, description). Trailing punctuation of prose is not
// part of the link.
std::string MeetingLink(const std::vector<std::string>& texts);

// One person of the address book, with what a search looks at.
struct PersonEntry {
  contrib::contacts::Person Person;
  std::string Name;    // folded
  std::string Emails;  // folded, one a line
  std::string Digits;  // every number's digits, one a line
};

PersonEntry NewPersonEntry(contrib::contacts::Person person, const std::vector<std::string>& emails,
                           const std::vector<std::string>& phones);

// Up to limit people matching query, best first: a name starting with it, then a word of the
// name starting with it, then the name containing it, then an address, then (three digits or
// more) a number. Ties go by name. People without a name are never found.
std::vector<contrib::contacts::Person> FindPeople(const std::vector<PersonEntry>& book,
                                                  const std::string& query, int limit,
                                                  const kernel::Context& ctx);

}  // namespace qev::desktop
