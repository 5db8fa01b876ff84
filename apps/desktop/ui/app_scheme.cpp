#include "apps/desktop/ui/app_scheme.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "apps/desktop/linux/glib_ptr.h"

namespace qev::desktop {

namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Handler& page = *static_cast<const Handler*>(data);
  Response w;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (auto r = SchemeRequest(webkit_uri_scheme_request_get_uri(request), method ? method : "")) {
    page(w, *r);
  } else {
    w.Status = 404;
  }
  BytesRef body(g_bytes_new(w.Body.data(), w.Body.size()));
  Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(body.get()));
  Ref<WebKitURISchemeResponse> owner(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(w.Body.size())));
  WebKitURISchemeResponse* response = owner.get();
  webkit_uri_scheme_response_set_status(response, w.Status, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : w.Headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
  const std::string type = w.Header("Content-Type");
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

std::optional<Request> SchemeRequest(std::string_view uri, std::string_view method) {
  UriRef parsed(g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED, nullptr));
  const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
  if (!host || std::string_view(host) != "app") return std::nullopt;
  GText path(g_uri_unescape_string(g_uri_get_path(parsed.get()), nullptr));
  if (!path) return std::nullopt;
  const char* query = g_uri_get_query(parsed.get());
  return Request{.Method = method.empty() ? "GET" : std::string(method),
                 .Path = path.get(),
                 .Query = query ? query : ""};
}

bool StaysInApp(std::string_view uri) {
  return uri.starts_with(pageURL);
}

void RegisterAppScheme(WebKitWebContext* context, const Handler* page) {
  webkit_web_context_register_uri_scheme(context, "qev", serve, const_cast<Handler*>(page),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "qev");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qev");
}

}  // namespace qev::desktop
