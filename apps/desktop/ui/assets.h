#pragma once

// The page's files, compiled into the program, as the app scheme serves them.

#include <string>
#include <string_view>

#include "apps/desktop/linux/apps/icon.h"

namespace qev::desktop {

// Scripts and styles only from the app itself; images also from data: and file: addresses;
// requests only to the statistics collector (its address is the page's, in assets/stats.js).
inline constexpr std::string_view pageCSP =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: file:; "
    "connect-src https://stats.qev.invalid";

// The MIME type for a file name, by extension; "application/octet-stream" when unknown.
std::string MimeType(std::string_view path);

// The document with the policy as its first <head> element, so it covers everything the page
// loads; unchanged when there is no <head>.
std::string WithCSP(std::string_view html);

// "/" is index.html; other paths name embedded files; "/icon" goes to the icon service;
// anything else is 404. Pages also carry the policy as a response header.
Handler PageHandler();

// The embedded files alone (tests): the file at path, or 404.
void ServeAsset(Response& w, const Request& r);

}  // namespace qev::desktop
