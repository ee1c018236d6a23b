// vesk relay [setup --url URL[,URL...] [--creds FILE | --user U --password-file F] [--tls-ca F] [--machine NAME] [--replicas N]]

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "common/relay/relay_settings.hpp"
#include "platform/hand_over.hpp"
#include "vesk/cli/command.hpp"
#include "base/numbers.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/relay_local/relay_program.hpp"
#include "vesk/relay_local/relay_setup.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kSetupOptions[] = {"--url", "--creds", "--user", "--password-file", "--tls-ca", "--machine",
                                              "--replicas"};

std::string readable(const RelaySetupOutcome& outcome) {
  std::string text = "relay set up: " + outcome.url + " as machine " + outcome.machine + " (auth " + outcome.auth +
                     (outcome.tls ? ", TLS)" : ")");
  return text;
}

void print_permissions(const Arguments& arguments, Context& context) {
  const auto permissions = relay_permissions_of(arguments.value("--machine"));
  if (!permissions) return fail(context, permissions.error());
  print_outcome(context, *permissions, permissions_text);
}

void run_setup(const Arguments& arguments, Context& context) {
  if (arguments.flag("--print-permissions")) {
    for (std::string_view option : kSetupOptions) {
      if (option != "--machine" && arguments.value(option)) {
        return usage_error(context, "--print-permissions takes only --machine, not " + std::string(option));
      }
    }
    return print_permissions(arguments, context);
  }
  const std::optional<std::string> url = arguments.value("--url");
  if (!url) return usage_error(context, "setup needs --url");
  RelaySettings settings{.url = *url,
                         .creds_file = arguments.value("--creds"),
                         .user = arguments.value("--user"),
                         .password_file = arguments.value("--password-file"),
                         .tls_ca = arguments.value("--tls-ca"),
                         .machine = arguments.value("--machine"),
                         .replicas = std::nullopt};
  if (auto text = arguments.value("--replicas")) {
    const auto replicas = positive_integer(*text, 5);
    if (!replicas) return usage_error(context, "--replicas " + cli::quoted(*text) + " is not a number from 1 to 5");
    settings.replicas = static_cast<std::uint32_t>(*replicas);
  }
  const auto outcome = relay_setup(std::move(settings));
  if (!outcome) return fail(context, outcome.error());
  if (outcome->warning) warn(context, *outcome->warning);
  print_outcome(context, *outcome, readable);
}

// Hands over to vesk-relay, which holds the engine: this process becomes it
// (on Windows waits for it and ends with its status).
void run_engine(Context& context) {
  const auto settings = load_relay_settings();
  if (!settings) return fail(context, 1, settings.error().message);
  if (!*settings) return fail(context, 1, "the relay is not set up here (see `vesk relay setup`)");
  const auto program = relay_program();
  if (!program) return fail(context, 1, kRelayNotBuilt);
  std::fflush(stdout);
  const auto status = hand_over(*program, {});
  if (!status) return fail(context, 1, status.error().message);
  context.exit_code = *status;
}

void run_relay_command(const Arguments& arguments, Context& context) {
  if (!relay_built()) return fail(context, 1, kRelayNotBuilt);
  const std::optional<std::string> action = arguments.positional(0);
  if (action && *action != "setup") return usage_error(context, "unknown action " + cli::quoted(*action) + " (known: setup)");
  if (action) return run_setup(arguments, context);
  for (std::string_view option : kSetupOptions) {
    if (arguments.value(option)) return usage_error(context, std::string(option) + " belongs to `vesk relay setup`");
  }
  if (arguments.flag("--print-permissions")) return usage_error(context, "--print-permissions belongs to `vesk relay setup`");
  run_engine(context);
}

}  // namespace

extern const Command relay_command{
    .name = "relay",
    .summary = "Carry messages to and from perches on other machines",
    .usage = "\nsetup --url URL[,URL...] [--creds FILE | --user U --password-file FILE] [--tls-ca FILE] [--machine NAME] "
             "[--replicas N]\nsetup --print-permissions [--machine NAME]",
    .positionals = {{"action", "setup, to store the configuration; nothing, to run the relay", false}},
    .options = {{"--url", "URL[,URL...]", "The NATS servers (nats:// or tls://), comma-separated"},
                {"--creds", "FILE", "A NATS credentials file"},
                {"--user", "U", "The user name, with --password-file"},
                {"--password-file", "FILE", "A file whose first line is the password (never the password itself)"},
                {"--tls-ca", "FILE", "CA certificates for the servers' TLS (turns TLS on)"},
                {"--machine", "NAME", "This machine's name on the relay (default: the machine name)"},
                {"--replicas", "N", "Copies of the message stream when the relay makes it (default: min(3, servers))"},
                {"--print-permissions", "", "Print what this machine's user may do on the server, to lock it down"}},
    .details =
        "A perch on another machine is <id>@<machine>: `vesk send bob@box hi`\n"
        "stores the message in this home's outbox and answers at once, \"queued\n"
        "for the relay\", whether or not the relay or the engine runs. `vesk relay` runs in the\n"
        "foreground until Ctrl-C or SIGTERM: it connects to the NATS JetStream\n"
        "servers (reconnecting by itself), prints one JSON line when it is ready,\n"
        "publishes the outbox in order and stores the messages for this machine's\n"
        "perches in their spools, each once. A message for a perch that does not\n"
        "exist here is answered with a no_perch receipt to its sender's machine.\n"
        "It also shares this machine's perches with the others and keeps theirs\n"
        "in the home, for `vesk list --everywhere` and for send, which answers\n"
        "no_perch for a machine heard from lately that has no such perch. The\n"
        "engine's client is the program vesk-relay beside vesk, which this starts.\n"
        "`vesk relay setup` stores the configuration in the home's settings.json;\n"
        "a server beyond this machine without TLS, with no credentials or with a\n"
        "password, is accepted with a warning. The sending machine travels in\n"
        "the subject of each message, and the receiving relay believes only the\n"
        "subject: `vesk relay setup --print-permissions --text` prints the user\n"
        "entry (for a server's configuration file, and as operator commands) that\n"
        "lets this machine's user publish only under its own name.\n",
    .exit_status =
        "  0  stopped as asked, or the configuration was stored\n"
        "  1  the relay is not set up, not part of this build, or could not start\n",
    .run = run_relay_command,
};

}  // namespace vesk::cli
