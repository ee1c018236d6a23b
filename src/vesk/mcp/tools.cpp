// What each tool does: its command's library operation, and that command's
// record as the result.

#include "vesk/mcp/tool_calls.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <span>
#include <string>

#include "base/text/text.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/requests/argument.hpp"
#include "common/requests/ids.hpp"
#include "common/spool/spool_reader.hpp"
#include "common/veskery/home.hpp"
#include "vesk/inbox/inbox.hpp"
#include "vesk/lease/lease.hpp"
#include "vesk/list/list.hpp"
#include "vesk/ring/ring.hpp"
#include "vesk/send.hpp"
#include "vesk/show/show.hpp"
#include "vesk/whoami/whoami.hpp"

namespace vesk::mcp {
namespace {

// What one inbox answer holds unless the call asks for more: every client
// shows that much of a tool's result whole (some cut a result past about
// 12,000 characters, and what they cut would be lost to the model).
constexpr std::int64_t kDefaultInboxBytes = 8 * 1024;
constexpr std::string_view kNoIdentity =
    "this server has no perch of its own: call the claim tool with your perch id first "
    "(or start the server with one, or with VESK set)";

ToolResult result_of(std::optional<std::string> record, std::string problem_text = {}) {
  return ToolResult{.record = std::move(record), .problem = std::move(problem_text), .note = {}, .give_back = {}};
}

ToolResult problem(std::string text) { return result_of(std::nullopt, std::move(text)); }

// An operation's error as the model reads it: a usage error about an
// argument names it as the tool's schema does.
ToolResult problem(const Error& error) {
  if (error.argument.empty()) return problem(error.message);
  return problem("the argument \"" + error.argument + "\": " + error.message);
}

template <class Outcome>
ToolResult recorded(const Outcome& outcome, std::string problem_text = {}) {
  auto json = to_json(outcome);
  if (!json) return problem(json.error().message);
  return result_of(std::move(*json), std::move(problem_text));
}

std::string in_quotes(std::string_view id) { return "'" + lossy_utf8(id) + "'"; }

std::string no_perch_sentence(std::string_view id) {
  return "no perch named " + in_quotes(id) + "; the list tool shows the perches";
}

bool flag(const Json& arguments, const char* name) { return arguments.value(name, false); }

// What an inbox answer leaves out, in words: the messages still waiting and
// a body cut to the budget. The message resource reads the server's own
// perch: a message of `another` perch, cut, is read whole by a larger budget.
std::string inbox_note(const InboxOutcome& outcome, bool peek, const std::optional<std::string>& another) {
  std::string note;
  if (outcome.waiting > 0) {
    note = std::to_string(outcome.waiting) + (outcome.waiting == 1 ? " more message waits" : " more messages wait") +
           (peek ? "." : ": call inbox again to take them.");
  }
  for (const InboxMessage& message : outcome.messages) {
    if (!message.body_bytes) continue;
    if (!note.empty()) note += " ";
    note += "Message " + std::to_string(message.id) + (another ? " of " + in_quotes(*another) : std::string()) +
            " is cut at " + std::to_string(message.body.size()) + " of its " + std::to_string(*message.body_bytes) +
            " bytes: " +
            (another ? "peek again with max_bytes of at least " +
                           std::to_string(budget_bytes_of(static_cast<std::size_t>(*message.body_bytes),
                                                          message.from.size())) +
                           " for the whole of it."
                     : "read the resource vesk://message/" + std::to_string(message.id) + " for the whole of it.");
  }
  return note;
}

// A number argument that passed the schema, as the operation reads it.
std::optional<ArgumentValue> number_argument(const Json& arguments, const char* name) {
  if (!arguments.contains(name)) return std::nullopt;
  return arguments.at(name).get<double>();
}

std::vector<std::string> texts(const Json& arguments, const char* name) {
  std::vector<std::string> values;
  if (arguments.contains(name)) {
    for (const Json& value : arguments.at(name)) values.push_back(value.get<std::string>());
  }
  return values;
}

// Paths are relative to the directory the client started the server in:
// the project its agent works on.
std::filesystem::path server_directory() {
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

}  // namespace

std::expected<SendOutcome, Error> KeptSends::send(SendRequest request) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  request.kept = lock.owns_lock() ? &kept_ : nullptr;
  return send_message(request);
}

void KeptSends::close_idle() {
  const std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock.owns_lock()) kept_.spools.close_idle();
}

ToolResult call_whoami(const Json&, ToolCall& call) {
  const auto id = call.session.identity();
  if (!id) return problem(std::string(kNoIdentity));
  auto json = to_json(whoami_of(*id));
  if (!json) return problem(json.error().message);
  // The home too: clients start servers with few variables, so the model
  // may need to tell whether its peers share this one.
  Json record = Json::parse(*json);
  record["home"] = path_to_text_lossy(home_root());
  return result_of(compact_json(record));
}

ToolResult call_list(const Json& arguments, ToolCall&) {
  return recorded(list(flag(arguments, "online"), flag(arguments, "live"), flag(arguments, "psyches")));
}

ToolResult call_show(const Json& arguments, ToolCall&) {
  const std::string id = arguments.at("id").get<std::string>();
  const auto outcome = show(id);
  if (!outcome && outcome.error().is_not_found()) return problem(no_perch_sentence(id));
  if (!outcome) return problem(outcome.error());
  return recorded(*outcome);
}

ToolResult call_send(const Json& arguments, ToolCall& call) {
  // Unsigned, a message could not be answered.
  const auto sender = call.session.identity();
  if (!sender) return problem(std::string(kNoIdentity) + "; a message goes signed with it");
  const SendRequest request{.target = arguments.at("target").get<std::string>(),
                            .from = *sender,
                            .body = arguments.at("body").get<std::string>()};
  const std::string& target = request.target;
  const auto outcome = call.sends.send(request);
  if (!outcome && outcome.error().is_usage()) return problem(outcome.error());
  if (!outcome) return problem("the message could not be stored: " + outcome.error().message);
  switch (outcome->status) {
    case SendStatus::NoPerch: return recorded(*outcome, "nothing was sent: " + no_perch_sentence(target));
    case SendStatus::EmptyMessage:
      return recorded(*outcome, "the message for " + in_quotes(target) + " is empty once trimmed; nothing was sent");
    case SendStatus::Sent:
    case SendStatus::Queued:
    case SendStatus::Relayed: break;
  }
  return recorded(*outcome);
}

ToolResult call_inbox(const Json& arguments, ToolCall& call) {
  const auto own = call.session.identity();
  const bool peek = flag(arguments, "peek");
  const std::optional<std::string> id = arguments.contains("id") ? arguments.at("id").get<std::string>() : own;
  if (!id) return problem(std::string(kNoIdentity) + ", or give the id of the perch to peek at");
  // Another perch's messages are for its own agent to take.
  if (!peek && id != own) {
    return problem("only your own perch's messages can be taken; peek reads those of " + in_quotes(*id) +
                   " and leaves them waiting");
  }
  const InboxRequest request{.perch = *id,
                             .peek = peek,
                             .limit = number_argument(arguments, "limit"),
                             .wait = number_argument(arguments, "wait"),
                             .max_bytes = number_argument(arguments, "max_bytes").value_or(static_cast<double>(kDefaultInboxBytes)),
                             .cancellation = &call.cancellation};
  auto outcome = inbox(request);
  if (!outcome) {
    if (outcome.error().is_not_found()) return problem(no_perch_sentence(*id));
    if (outcome.error().is_usage()) return problem(outcome.error());
    return problem("the spool of " + in_quotes(*id) + " could not be read: " + outcome.error().message);
  }
  ToolResult result = recorded(*outcome);
  result.note = inbox_note(*outcome, peek, id != own ? id : std::nullopt);
  if (!peek && !outcome->messages.empty()) {
    result.give_back = [perch = *id, messages = std::move(outcome->messages)] { (void)give_back(perch, messages); };
  }
  return result;
}

ToolResult call_ring(const Json& arguments, ToolCall& call) {
  const auto sender = call.session.identity();
  if (!sender) return problem(std::string(kNoIdentity) + "; the answer arrives in that perch");
  std::optional<InboxMessage> reply;
  const RingRequest request{.target = arguments.at("target").get<std::string>(),
                            .from = *sender,
                            .body = arguments.at("body").get<std::string>(),
                            .timeout = number_argument(arguments, "timeout"),
                            .cancellation = &call.cancellation,
                            .reply_taken = &reply};
  const std::string& target = request.target;
  const auto outcome = ring(request);
  if (!outcome) return problem(outcome.error());
  switch (outcome->status) {
    case RingStatus::NoPerch: return recorded(*outcome, "nothing was sent: " + no_perch_sentence(target));
    case RingStatus::EmptyMessage:
      return recorded(*outcome, "the message for " + in_quotes(target) + " is empty once trimmed; nothing was sent");
    case RingStatus::SentAndReplied: {
      ToolResult result = recorded(*outcome);
      if (reply) {
        result.give_back = [perch = *sender, message = std::move(*reply)] {
          (void)give_back(perch, std::span(&message, 1));
        };
      }
      return result;
    }
    case RingStatus::Queued:
    case RingStatus::Relayed: break;
  }
  return recorded(*outcome);
}

ToolResult call_claim(const Json& arguments, ToolCall& call) {
  const std::string id = arguments.at("id").get<std::string>();
  if (auto checked = check_own_perch_id(id); !checked) return problem(checked.error());
  auto claimed = call.session.claim(id);
  if (!claimed) return problem(claimed.error());
  return recorded(*claimed);
}

ToolResult call_lease(const Json& arguments, ToolCall& call) {
  const auto holder = call.session.identity();
  if (!holder) return problem(std::string(kNoIdentity) + "; a lease is held by your perch");
  LeaseRequest request{.paths = texts(arguments, "paths"), .ttl = {}, .shared = flag(arguments, "shared"),
                       .reason = arguments.value("reason", std::string()), .holder = *holder,
                       .directory = server_directory()};
  if (arguments.contains("ttl")) {
    const Json& ttl = arguments.at("ttl");
    request.ttl = ttl.is_string() ? ArgumentValue(ttl.get<std::string>()) : ArgumentValue(ttl.get<double>());
  }
  const auto outcome = take_leases(request);
  if (!outcome) return problem(outcome.error());
  if (!outcome->granted) {
    const LeaseConflict& first = outcome->conflicts.front();
    return recorded(*outcome, "nothing was leased: " + first.path + " meets " + first.held_path + ", held by " +
                                  in_quotes(first.held_by) + (first.machine ? " on " + *first.machine : "") +
                                  "; conflicts lists every lease in the way");
  }
  return recorded(*outcome);
}

ToolResult call_leases(const Json& arguments, ToolCall& call) {
  const LeasesRequest request{.mine = flag(arguments, "mine"),
                              .path = arguments.contains("path") ? std::optional(arguments.at("path").get<std::string>())
                                                                 : std::nullopt,
                              .all = false,
                              .caller = call.session.identity().value_or(""),
                              .directory = server_directory()};
  const auto outcome = list_leases(request);
  if (!outcome) return problem(outcome.error());
  return recorded(*outcome);
}

ToolResult call_release(const Json& arguments, ToolCall& call) {
  const auto holder = call.session.identity();
  if (!holder) return problem(std::string(kNoIdentity) + "; leases are held by your perch");
  const auto outcome = release_leases({.paths = texts(arguments, "paths"), .holder = *holder,
                                       .directory = server_directory()});
  if (!outcome) return problem(outcome.error());
  return recorded(*outcome);
}

}  // namespace vesk::mcp
