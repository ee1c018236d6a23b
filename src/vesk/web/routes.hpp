#pragma once
// What the web server does with a request (internal to the web module): the
// guards first, then one handler per method and path, in one table.
//
//   GET  /                   the page
//   GET  /api/perches        perches_reply
//   GET  /api/log            feed_reply
//   GET  /api/conversation   conversation_reply
//   GET  /api/graph          graph_reply
//   POST /api/send           send_reply (a JSON body)
//   GET  /api/events         the event stream (see event_hub.hpp)
//
// The token comes in the X-Vesk-Token header or, for a GET (the page's first
// load, and an EventSource that cannot set headers), as the parameter "token".

#include <cstdint>
#include <optional>
#include <string>

#include "vesk/web/web_request.hpp"

namespace vesk::web {

struct Guard {
  std::string token;
  std::uint16_t port = 0;
};

// 403 for a request without the token, with a foreign Host or Origin;
// nullopt for one that may be handled.
std::optional<WebResponse> refusal(const WebRequest& request, const Guard& guard);

// The answer to a request that passed the guards: 404 for an unknown path,
// 405 for a known path with another method, 415 for a POST that is not
// JSON. An event stream's answer only says so (WebResponse::event_stream).
WebResponse route(const WebRequest& request);

}  // namespace vesk::web
