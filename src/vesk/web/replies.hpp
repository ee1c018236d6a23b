#pragma once
// What the web server answers to each request the page makes, as a status
// and a JSON body (internal to the web module; the routes hand these to
// HTTP). Query parameters follow `vesk log`'s options; an empty parameter is
// one that was not given.

#include <functional>
#include <optional>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk::web {

// The value of a query parameter, when the request has it.
using Query = std::function<std::optional<std::string>(std::string_view name)>;

// An answer of the page's API: its status and JSON body (routes make it an
// HTTP response, WebResponse).
struct JsonReply {
  int status = 200;
  std::string body;  // JSON
};

// {"error": message}
JsonReply error_reply(int status, std::string_view message);

// The reply for an operation's error, the page's one table of them: 400 for
// a usage error (naming the parameter it is about), 404 for what is not
// there, 500 otherwise.
JsonReply error_reply(const Error& error);

// 200 with a record's JSON, or the reply for the error that kept it from being made.
JsonReply record_reply(std::expected<std::string, Error> record);

// {"machine", "perches": [{"id","pending","state","online","is_live","parent","machine"}]}:
// the perches as `vesk list` reports them (psyches included, online ones
// first), with the perch a nested one lives under and the machine they are
// on. Reads only: no spool is created for a count.
std::string perches_json();
JsonReply perches_reply();

// {"repo": null, "leases": [{"holder","paths","exclusive","reason","taken_at","expires_at","repo"}]}:
// the valid leases of every repository, as `vesk leases --all` gives them
// (expired ones and those of holders no longer up are removed on the way).
JsonReply leases_reply();

// {"messages": [...]}: `vesk log`'s records for perch, with, search, since,
// until and limit. 400 for a parameter that is not valid, 404 for a perch
// that does not exist.
JsonReply feed_reply(const Query& query);

// {"perch", "messages": [...]}: one perch's conversation, what its spool
// holds and what it sent to any other perch, oldest first; since, until and
// limit as in the feed. 400 without a perch.
JsonReply conversation_reply(const Query& query);

// {"since", "until", "perches": [...], "edges": [{"from","to","count","last_at"}]}:
// who sent how many messages to whom between since and until (either may
// be left out), busiest pairs first; "perches" names every sender and
// receiver in them, sorted.
JsonReply graph_reply(const Query& query);

// Sends a message as the person: the body is {"to", "body", "from"?}; the
// sender is "from" when given and not empty, else the web_sender setting
// (web_sender.hpp). The reply is `vesk send`'s record: 200 when sent, queued
// or relayed, 404 for no such perch, 400 for an empty message. 400 for a
// body that is not such a record or a request send refuses (a target that
// can name no perch, a sender with a line break: nothing is sent), 500 when
// the message could be neither handed over nor stored.
JsonReply send_reply(std::string_view request_body);

}  // namespace vesk::web
