#pragma once

// The app scheme: every address of the page is qev://app/..., answered on the GTK thread by a
// Handler (the embedded files and the icon route), never by the network.

#include <optional>
#include <string_view>

#include "apps/desktop/linux/apps/icon.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace qev::desktop {

inline constexpr const char* pageURL = "qev://app/";

// The request an address of the scheme makes with the given method (empty: "GET"): its path
// decoded, its query as it came. None for another host or an address that does not parse,
// which the scheme answers with 404.
std::optional<Request> SchemeRequest(std::string_view uri, std::string_view method);

// Whether a navigation to uri keeps the page inside the app; links and scripts may not take
// the panel elsewhere.
bool StaysInApp(std::string_view uri);

// Answers the "qev" scheme of context with page. Both must outlive the context's use.
void RegisterAppScheme(WebKitWebContext* context, const Handler* page);

}  // namespace qev::desktop
