// What each tool does: its command's library operation, and that command's
// record as the result.

#include "vesk/mcp/tool_calls.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/remote_address.hpp"
#include "common/veskery/liveness.hpp"
#include "vesk/inbox/inbox.hpp"
#include "vesk/list/list.hpp"
#include "vesk/ring/ring.hpp"
#include "vesk/send.hpp"
#include "vesk/show/show.hpp"

namespace vesk::mcp {
namespace {

constexpr std::chrono::seconds kDefaultRingTimeout{60};
constexpr std::string_view kNoIdentity =
    "this server has no perch of its own: call the claim tool with your perch id first "
    "(or start the server with one, or with VESK set)";

ToolResult problem(std::string text) { return ToolResult{.record = std::nullopt, .problem = std::move(text)}; }

template <class Outcome>
ToolResult recorded(const Outcome& outcome, std::string problem_text = {}) {
  auto json = to_json(outcome);
  if (!json) return problem(json.error().message);
  return ToolResult{.record = std::move(*json), .problem = std::move(problem_text)};
}

std::string in_quotes(std::string_view id) { return "'" + lossy_utf8(id) + "'"; }

// The id predicate, as a sentence for the model.
std::optional<std::string> id_problem(std::string_view id) {
  if (can_name_perch_dir(id)) return std::nullopt;
  return in_quotes(id) + " cannot name a perch (an id is not empty, \".\" or \"..\", and holds no path separator)";
}

// A target: a local perch id, or "<id>@<machine>" for a perch the relay reaches.
std::optional<std::string> target_problem(std::string_view target) {
  if (!is_remote_address(target)) return id_problem(target);
  const auto address = parse_remote_address(target);
  if (!address) return address.error().message;
  return std::nullopt;
}

std::string no_perch_sentence(std::string_view id) {
  return "no perch named " + in_quotes(id) + "; the list tool shows the perches";
}

bool flag(const Json& arguments, const char* name) { return arguments.value(name, false); }

// A number of seconds to wait, from an argument that passed the schema.
std::optional<std::chrono::milliseconds> seconds_argument(const Json& arguments, const char* name,
                                                          std::chrono::milliseconds fallback, std::string& why) {
  if (!arguments.contains(name)) return fallback;
  const auto wait = wait_duration(arguments.at(name).get<double>());
  if (!wait) why = std::string("the argument \"") + name + "\" must be a number of seconds, 0 or more";
  return wait;
}

// The server signs what it sends with its identity; the frame's first line
// carries the sender, so it cannot hold a line break.
std::optional<std::string> sender_problem(std::string_view sender) {
  if (sender.find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
  return "this server's perch id holds a line break, which a message cannot carry as its sender";
}

}  // namespace

ToolResult call_whoami(const Json&, ToolCall& call) {
  const auto id = call.session.identity();
  if (!id) return problem(std::string(kNoIdentity));
  return recorded(WhoamiOutcome{.vesk_id = *id, .is_live = perch_id_is_live(*id)});
}

ToolResult call_list(const Json& arguments, ToolCall&) {
  return recorded(list(flag(arguments, "online"), flag(arguments, "live"), flag(arguments, "psyches")));
}

ToolResult call_show(const Json& arguments, ToolCall&) {
  const std::string id = arguments.at("id").get<std::string>();
  if (auto why = id_problem(id)) return problem(*why);
  const auto outcome = show(id);
  if (!outcome) return problem(no_perch_sentence(id));
  return recorded(*outcome);
}

ToolResult call_send(const Json& arguments, ToolCall& call) {
  const std::string target = arguments.at("target").get<std::string>();
  const std::string body = arguments.at("body").get<std::string>();
  if (auto why = target_problem(target)) return problem(*why);
  const std::string sender = call.session.identity().value_or("");
  if (auto why = sender_problem(sender)) return problem(*why);
  const auto outcome = send(target, sender, body);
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
  const std::optional<std::string> id =
      arguments.contains("id") ? arguments.at("id").get<std::string>() : call.session.identity();
  if (!id) return problem(std::string(kNoIdentity) + ", or give the id of the perch to read");
  if (auto why = id_problem(*id)) return problem(*why);
  InboxRequest request{.peek = flag(arguments, "peek"), .limit = std::nullopt, .wait = {},
                       .cancellation = &call.cancellation};
  if (arguments.contains("limit")) {
    const double limit = arguments.at("limit").get<double>();
    if (limit < 1) return problem("the argument \"limit\" must be 1 or more");
    request.limit = limit >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(limit);
  }
  std::string why;
  const auto wait = seconds_argument(arguments, "wait", std::chrono::milliseconds(0), why);
  if (!wait) return problem(why);
  request.wait = *wait;
  const auto outcome = inbox(*id, request);
  if (!outcome) {
    if (outcome.error().is_not_found()) return problem(no_perch_sentence(*id));
    return problem("the spool of " + in_quotes(*id) + " could not be read: " + outcome.error().message);
  }
  ToolResult result = recorded(*outcome);
  result.took_messages = !request.peek && !outcome->messages.empty();
  return result;
}

ToolResult call_ring(const Json& arguments, ToolCall& call) {
  const std::string target = arguments.at("target").get<std::string>();
  const std::string body = arguments.at("body").get<std::string>();
  if (auto why = target_problem(target)) return problem(*why);
  const auto sender = call.session.identity();
  if (!sender) return problem(std::string(kNoIdentity) + "; the answer arrives in that perch");
  if (auto why = id_problem(*sender)) return problem(*why);
  if (auto why = sender_problem(*sender)) return problem(*why);
  std::string why;
  const auto timeout = seconds_argument(arguments, "timeout", kDefaultRingTimeout, why);
  if (!timeout) return problem(why);
  const auto outcome = ring(target, *sender, body, *timeout, &call.cancellation);
  if (!outcome) return problem(outcome.error().message);
  switch (outcome->status) {
    case RingStatus::NoPerch: return recorded(*outcome, "nothing was sent: " + no_perch_sentence(target));
    case RingStatus::EmptyMessage:
      return recorded(*outcome, "the message for " + in_quotes(target) + " is empty once trimmed; nothing was sent");
    case RingStatus::SentAndReplied: {
      ToolResult result = recorded(*outcome);
      result.took_messages = true;
      return result;
    }
    case RingStatus::Queued:
    case RingStatus::Relayed: break;
  }
  return recorded(*outcome);
}

ToolResult call_claim(const Json& arguments, ToolCall& call) {
  const std::string id = arguments.at("id").get<std::string>();
  if (auto why = id_problem(id)) return problem(*why);
  auto claimed = call.session.claim(id);
  if (!claimed) return problem(claimed.error());
  return ToolResult{.record = to_json(*claimed), .problem = {}};
}

}  // namespace vesk::mcp
