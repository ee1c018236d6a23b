// The conversation feed and one perch's conversation.

#include <utility>

#include "common/outcomes/outcomes.hpp"
#include "vesk/log/log.hpp"
#include "vesk/web/log_query.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {
namespace {

JsonReply feed_of(std::optional<std::string> perch, std::expected<std::vector<LogMessage>, Error> messages) {
  if (!messages) return error_reply(messages.error());
  return record_reply(to_json(LogFeed{.perch = std::move(perch), .messages = std::move(*messages)}));
}

}  // namespace

JsonReply feed_reply(const Query& query) {
  const auto request = log_request_of(query);
  if (!request) return request.error();
  return feed_of(std::nullopt, read_log(*request));
}

JsonReply conversation_reply(const Query& query) {
  const auto request = log_request_of(query);
  if (!request) return request.error();
  return feed_of(request->perch, read_conversation(*request));
}

}  // namespace vesk::web
