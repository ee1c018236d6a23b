#pragma once
// Reading `vesk log`'s options from a request's query parameters (internal
// to the web module), and the JSON of the messages found.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcomes/outcomes.hpp"
#include "vesk/log/log.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {

// The request that perch, with, search, since, until and limit describe,
// read through the log's index; a 400 reply naming the parameter that is
// not valid.
std::expected<LogRequest, Reply> log_request_of(const Query& query);

// The reply for a failure of read_log: 404 for no such perch, 400 for an id
// that cannot name one, 500 otherwise.
Reply log_error_reply(const Error& error);

// `text` as a JSON string (ill-formed UTF-8 replaced).
std::string json_string(std::string_view text);

// A JSON array of the messages' records.
std::string messages_json(const std::vector<LogMessage>& messages);

}  // namespace vesk::web
