#pragma once
// Reading `vesk log`'s options from a request's query parameters (internal
// to the web module).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcomes/outcomes.hpp"
#include "vesk/log/log.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {

// The request that perch, with, search, since, until and limit describe,
// read through the log's index; the reply for a parameter that is not valid.
std::expected<LogRequest, JsonReply> log_request_of(const Query& query);

}  // namespace vesk::web
