#pragma once

// Small text helpers that several providers share.

#include <string>
#include <string_view>

namespace qev::contrib::common {

// Percent-encodes text's bytes ("%2F", upper-case hex) except the unreserved characters of a
// URI (letters, digits, "-", ".", "_", "~") and those in keep; a space becomes "%20".
std::string PercentEncode(std::string_view text, std::string_view keep = {});

// The last element of a slash-separated path, trailing separators ignored; "." for an empty
// path and "/" for one made only of separators.
std::string BaseName(std::string_view path);

}  // namespace qev::contrib::common
