// vesk send <target> <body>|- [--from <sender>]

#include <memory>
#include <string>

#include "common/outcomes/outcomes.hpp"
#include "platform/console.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/send.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "send";

struct SendArguments {
  std::string target;
  std::string body;  // "-": read the body from standard input
  std::string from;
};

std::string readable(const SendOutcome& outcome) {
  switch (outcome.status) {
    case SendStatus::Sent: return "sent to " + outcome.target;
    case SendStatus::Queued: return "queued for " + outcome.target;
    case SendStatus::NoPerch: return "no perch named " + outcome.target;
    case SendStatus::EmptyMessage: return "empty message, nothing sent";
  }
  return std::string(to_text(outcome.status));
}

void run_send(const SendArguments& arguments, Context& context) {
  std::string body = arguments.body;
  if (body == "-") {
    auto input = read_standard_input();
    if (!input) return fail(context, kCommand, input.error().message);
    body = std::move(*input);
  }
  const auto outcome = send(arguments.target, arguments.from, body);
  if (!outcome) return fail(context, kCommand, outcome.error().message);
  print_outcome(context, kCommand, *outcome, readable);
}

// The sender names itself on the first line of a frame, so it cannot hold a line break.
std::string one_line(const std::string& value) {
  return value.find_first_of("\r\n") == std::string::npos ? std::string() : "the sender id cannot hold a line break";
}

}  // namespace

void add_send_command(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<SendArguments>();
  CLI::App* command = app.add_subcommand(std::string(kCommand), "Send a message to a perch, directly or through its spool");
  command->add_option("target", arguments->target, "Id of the receiving perch")->required();
  command->add_option("body", arguments->body, "The message, or - to read it from standard input")->required();
  // The sender is not taken from the environment: nothing there names the calling perch.
  command->add_option("--from", arguments->from, "Id of the sending perch, to reply to (default: none)")
      ->check(CLI::Validator(one_line, "", "one line"));
  command->fallthrough();  // global flags such as --text may follow the command too
  command->callback([arguments, &context] { run_send(*arguments, context); });
}

}  // namespace vesk::cli
