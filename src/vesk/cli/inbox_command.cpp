// vesk inbox [<id>] [--peek] [--wait SECONDS] [--limit N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/perch_path/perch_path.hpp"
#include "platform/environment.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/inbox/inbox.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "inbox";

struct InboxArguments {
  std::optional<std::string> id;
  bool peek = false;
  double wait_seconds = 0;
  std::optional<std::int64_t> limit;
};

// Longer waits are waited as this long: they end no sooner in practice, and the
// deadline stays within the clock's range.
constexpr double kLongestWait = 1e9;

// A wait is a finite number of seconds, zero or more (fractions allowed).
std::string wait_check(const std::string& text) {
  double seconds = 0;
  if (!CLI::detail::lexical_cast(text, seconds) || !std::isfinite(seconds) || seconds < 0) {
    return "the wait must be a number of seconds, zero or more";
  }
  return {};
}

std::chrono::milliseconds wait_of(double seconds) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, kLongestWait) * 1000)));
}

// One block per message: who sent it and when (local time), then the body.
std::string readable(const InboxOutcome& outcome) {
  if (outcome.messages.empty()) return "no messages for " + outcome.perch;
  std::string text;
  for (const InboxMessage& message : outcome.messages) {
    if (!text.empty()) text += "\n\n";
    const std::string from = message.from.empty() ? "(no sender)" : lossy_utf8(message.from);
    const std::string when = local_time_text(message.created_at)
                                 .value_or(std::to_string(message.created_at) + " s after 1970-01-01 UTC");
    text += "from " + from + " at " + when + "\n" + lossy_utf8(message.body);
  }
  return text;
}

void run_inbox(const InboxArguments& arguments, Context& context) {
  std::optional<std::string> id = arguments.id;
  if (!id) {
    if (auto vesk = env_var("VESK"); vesk && !vesk->empty()) id = std::move(*vesk);
  }
  if (!id) return fail_usage(context, "inbox requires an ID, or VESK set to one");
  if (!can_name_perch_dir(*id)) return fail_usage(context, "\"" + lossy_utf8(*id) + "\" cannot name a perch");
  const InboxRequest request{.peek = arguments.peek, .limit = arguments.limit, .wait = wait_of(arguments.wait_seconds)};
  const auto outcome = inbox(*id, request);
  if (!outcome) return fail(context, kCommand, outcome.error().message);
  print_outcome(context, kCommand, *outcome, readable);
}

}  // namespace

void add_inbox_command(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<InboxArguments>();
  CLI::App* command = app.add_subcommand(std::string(kCommand), "Take the messages waiting for a perch (oldest first)");
  command->add_option("id", arguments->id, "Id of the perch (default: $VESK)");
  command->add_flag("--peek", arguments->peek, "Show the messages but leave them waiting");
  command->add_option("--wait", arguments->wait_seconds, "When none is waiting, wait this long for the first")
      ->type_name("SECONDS")
      ->check(CLI::Validator(wait_check, "", "seconds"));
  command->add_option("--limit", arguments->limit, "At most this many messages")
      ->type_name("N")
      ->check(CLI::Range(std::int64_t{1}, std::numeric_limits<std::int64_t>::max()));
  command->fallthrough();  // global flags such as --text may follow the command too
  command->callback([arguments, &context] { run_inbox(*arguments, context); });
}

}  // namespace vesk::cli
