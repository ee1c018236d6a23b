#include "vesk/web/log_query.hpp"

#include <optional>
#include <string_view>

namespace vesk::web {
namespace {

// A parameter's value; an empty one counts as not given (an empty form field).
std::optional<std::string> given(const Query& query, std::string_view name) {
  auto value = query(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<LogRequest, JsonReply> log_request_of(const Query& query) {
  auto request = vesk::log_request_of({.perch = given(query, "perch"),
                                       .with = given(query, "with"),
                                       .search = given(query, "search"),
                                       .since = given(query, "since"),
                                       .until = given(query, "until"),
                                       .limit = given(query, "limit")});
  if (!request) return std::unexpected(error_reply(request.error()));
  // The page asks again and again, and for every perch at once.
  request->through_index = true;
  request->mark_matches = request->search.has_value();  // the page marks them
  return *std::move(request);
}

}  // namespace vesk::web
