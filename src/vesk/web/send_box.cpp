// Sending a message as the person, from the page.

#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/protocol/message_limit.hpp"
#include "common/types/strict_json.hpp"
#include "vesk/send.hpp"
#include "vesk/web/replies.hpp"
#include "vesk/web/web_sender.hpp"

namespace vesk::web {
namespace {

// There is no default case, so a compiler can warn about an unhandled enumerator; a value outside
// the list ends as 500.
int status_of(SendStatus status) {
  switch (status) {
    case SendStatus::Sent:
    case SendStatus::Queued:
    case SendStatus::Relayed: return 200;
    case SendStatus::NoPerch: return 404;
    case SendStatus::EmptyMessage: return 400;
  }
  return 500;
}

}  // namespace

JsonReply send_reply(std::string_view request_body) {
  std::string to, body;
  std::optional<std::string> from;
  const strict_json::Shape shape{.members = {strict_json::text("to", to), strict_json::text("body", body),
                                             strict_json::text("from", from)}};
  if (auto read = strict_json::read_record(request_body, shape); !read) {
    return error_reply(400, "not a message {\"to\", \"body\", \"from\"}: " + read.error().message);
  }
  // A "From" of blanks is not filled in.
  const bool from_given = from && !trim_unicode_whitespace(*from).empty();
  const std::string sender = from_given ? *from : web_sender();
  // Too long a message is the request's fault, as the server's limit on a body is.
  if (const auto too_long = message_too_long(trim_unicode_whitespace(body))) {
    return error_reply(413, too_long->message);
  }
  const auto outcome = vesk::send_message({.target = to, .from = sender, .body = body});
  if (!outcome) return error_reply(outcome.error());
  return JsonReply{.status = status_of(outcome->status), .body = to_json(*outcome).value_or("{}")};
}

}  // namespace vesk::web
