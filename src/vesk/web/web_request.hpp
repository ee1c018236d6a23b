#pragma once
// A request to the web server and its answer, as the routes see them
// (internal to the web module): the parts of HTTP that the page uses, free
// of the HTTP library.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::web {

struct WebRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;    // the target before any "?", as sent
  std::multimap<std::string, std::string, std::less<>> query;  // decoded
  std::optional<std::string> host, origin, token, content_type;  // headers (token: X-Vesk-Token)
  std::string body;
};

struct WebResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  bool page = false;          // the page itself: sent with its content security policy
  bool event_stream = false;  // the answer goes on as a stream of events (no body here)
};

// The parameters of a query string ("a=1&b=x%20y"): '+' and percent escapes
// decoded in names and values; nullopt when an escape is malformed.
std::optional<std::multimap<std::string, std::string, std::less<>>> parse_query(std::string_view text);

// The first value of a parameter.
std::optional<std::string> first_value(const WebRequest& request, std::string_view name);

}  // namespace vesk::web
