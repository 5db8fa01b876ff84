#include "apps/desktop/linux/pim/eds_match.h"

#include <gtest/gtest.h>

namespace qev::desktop {
namespace {

TEST(EdsMatch, MeetingLinkIsTheFirstLinkOfTheMostTrustedText) {
  struct row {
    std::vector<std::string> texts;
    std::string want;
  };
  const row rows[] = {
      {{"", "", "https://meet.example.com/abc-defg", ""}, "https://meet.example.com/abc-defg"},
      // The conference property wins over a link in the description.
      {{"https://video.example.org/j/1", "", "Room 4", "see https://docs.example.com/a"},
       "https://video.example.org/j/1"},
      // Prose around the link stays out of it.
      {{"", "", "", "Join at <https://meet.example.com/x?pwd=1>, thanks."},
       "https://meet.example.com/x?pwd=1"},
      {{"", "", "", "Call in (https://meet.example.com/y)."}, "https://meet.example.com/y"},
      {{"", "", "Room 4", "no link here; ftp://files.example.com is none either"}, ""},
      {{}, ""},
  };
  for (const auto& r : rows) EXPECT_EQ(MeetingLink(r.texts), r.want) << r.want;
}

TEST(EdsMatch, PeopleByNameAddressAndNumberBestFirst) {
  std::vector<PersonEntry> book = {
      NewPersonEntry({.ID = "1", .Name = "Joanna Smith"}, {"jo@example.com"}, {}),
      NewPersonEntry({.ID = "2", .Name = "Ann Example", .Email = "ann@example.com"},
                     {"ann@example.com", "Ann.Work@Example.org"}, {"+1 555 0100"}),
      NewPersonEntry({.ID = "3", .Name = "Mary-Ann Lee"}, {}, {"020 7946 0000"}),
      NewPersonEntry({.ID = "4", .Name = "Bob Annan"}, {}, {}),
      NewPersonEntry({.ID = "5", .Name = ""}, {"ann@nameless.example"}, {}),
  };
  auto ids = [&](const std::string& q, int limit = 8) {
    std::string out;
    for (const auto& p : FindPeople(book, q, limit, kernel::Context())) out += p.ID;
    return out;
  };
  // Name start, then a word of the name, then anywhere; the nameless one never.
  EXPECT_EQ(ids("ann"), "2413");
  EXPECT_EQ(ids("  ANN "), "2413");
  EXPECT_EQ(ids("ann", 2), "24");
  EXPECT_EQ(ids("ann.work@"), "2");
  EXPECT_EQ(ids("555 01"), "2");
  EXPECT_EQ(ids("7946"), "3");
  EXPECT_EQ(ids("55"), "");  // too few digits to look at numbers
  EXPECT_EQ(ids(""), "");
  EXPECT_EQ(ids("ann", 0), "");

  auto [done, cancel] = kernel::Context().WithCancel();
  cancel();
  EXPECT_TRUE(FindPeople(book, "ann", 8, done).empty());
}

}  // namespace
}  // namespace qev::desktop
