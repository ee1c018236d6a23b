#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/web/web.hpp"

namespace vesk {

std::string readiness_json(const WebServer& server) { return to_json(WebReady{.url = server.url(), .port = server.port()}); }

}  // namespace vesk
