// vesk hook [--client claude|codex|vscode|cursor|gemini] [--budget BYTES]

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/numbers.hpp"
#include "platform/console.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/hook/hook.hpp"
#include "vesk/inbox/inbox.hpp"

namespace vesk::cli {
namespace {

// Every trouble goes to the log, never to the client: an agent client reads
// a hook's failure (and exit status 2 above all) as something to show its
// model or to stop for. The exit status stays 0 and nothing is printed.
void run_hook_command(const Arguments& arguments, Context&) {
  // Writing to a reader that has gone must fail the write, not end the
  // program with the messages taken.
  catch_stop_requests();
  HookRequest request;
  if (auto name = arguments.value("--client")) {
    const std::optional<hook::HookClient> client = hook::hook_client_from_text(*name);
    if (!client) return log_hook_trouble("--client " + *name + " is not one of " + std::string(hook::kHookClientNames));
    request.client = *client;
  }
  if (auto text = arguments.value("--budget")) {
    const auto budget = positive_integer(*text, std::numeric_limits<std::uint32_t>::max());
    if (!budget) {
      return log_hook_trouble("--budget " + *text + " is not a whole number of " + std::to_string(kLeastInboxBytes) +
                              " or more");
    }
    request.budget = static_cast<std::size_t>(*budget);
  }
  auto input = read_standard_input();
  if (!input) return log_hook_trouble("standard input: " + input.error().message);
  request.event = std::move(*input);

  auto answer = run_hook(request);
  if (!answer) return log_hook_trouble(answer.error().message);
  if (answer->output.empty()) return;
  if (print_out_checked(answer->output)) return;
  // The model will not read them: they wait again.
  if (auto back = give_back(*answer); !back) {
    return log_hook_trouble("the answer could not be written and the messages could not be put back: " +
                            back.error().message);
  }
  log_hook_trouble("the answer could not be written; the messages wait again");
}

}  // namespace

extern const Command hook_command{
    .name = "hook",
    .summary = "An agent client's hook: hand the model the messages waiting for it",
    .usage = "[--client claude|codex|vscode|cursor|gemini] [--budget BYTES]",
    .positionals = {},
    .options = {{"--client", "C", "The client whose event fields and answer to use (default: claude)"},
                {"--budget", "BYTES", "At most this much message text (default: 8192)"}},
    .details =
        "Reads the client's hook event on standard input and answers on standard\n"
        "output. The perch is $VESK, else the one whose session_id is the event's,\n"
        "else the one hosted for the client that runs the hook. At a session's start,\n"
        "a prompt and after a tool call it takes the perch's waiting messages, oldest\n"
        "first, within the budget, and answers with them as context for the model;\n"
        "at a stop it blocks the stop with them, as often in a row as the client\n"
        "allows. Each message is framed with its sender, time and id, its body\n"
        "escaped. At a session's start it also appends \"export VESK=...\" and\n"
        "\"export LIVE=<session id>\" to $CLAUDE_ENV_FILE when set. Nothing waiting:\n"
        "no output. An answer that cannot be written puts the messages back. Any\n"
        "trouble ends in no output and status 0; the reason goes to hook.log in\n"
        "the home. `vesk connect` writes the client's hook entries.\n",
    .exit_status = "  0  always\n",
    .run = run_hook_command,
    .on_usage_error = log_hook_trouble,
};

}  // namespace vesk::cli
