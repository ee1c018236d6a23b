// Sending a message as the person, from the page.

#include <optional>
#include <string>

#include "common/outcomes/outcomes.hpp"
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

Reply send_reply(std::string_view request_body) {
  std::string to, body;
  std::optional<std::string> from;
  const strict_json::Shape shape{.members = {strict_json::text("to", to), strict_json::text("body", body),
                                             strict_json::text("from", from)}};
  if (auto read = strict_json::read_record(request_body, shape); !read) {
    return error_reply(400, "not a message {\"to\", \"body\", \"from\"}: " + read.error().message);
  }
  // The sender names itself on the first line of a frame.
  if (from && from->find_first_of("\r\n") != std::string::npos) {
    return error_reply(400, "the sender id cannot hold a line break");
  }
  // An absent or empty "from" falls back to web_sender(), which does its own line break check, so
  // neither source can put a second line into the sender.
  const std::string sender = from && !from->empty() ? *from : web_sender();
  const auto outcome = send(to, sender, body);
  if (!outcome) return error_reply(500, outcome.error().message);
  // A send that ran but reached no perch still returns its outcome as the body, with 404 as the
  // status; only an error from send itself becomes 500 above.
  return Reply{.status = status_of(outcome->status), .body = to_json(*outcome).value_or("{}")};
}

}  // namespace vesk::web
