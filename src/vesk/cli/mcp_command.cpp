// vesk mcp [<id>] [--no-host] [--no-wake]

#include <optional>
#include <string>

#include "common/veskery/caller.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/mcp/mcp.hpp"

namespace vesk::cli {
namespace {

void run_mcp(const Arguments& arguments, Context& context) {
  const std::optional<std::string> id = arguments.positional(0) ? arguments.positional(0) : caller_perch_id();
  if (id && !check_own_perch_id(context, *id)) return;
  serve_mcp(McpOptions{.id = id, .host = !arguments.flag("--no-host"), .wake = !arguments.flag("--no-wake")});
}

}  // namespace

extern const Command mcp_command{
    .name = "mcp",
    .summary = "Serve the commands as tools to an assistant (MCP over standard input and output)",
    .usage = "[<id>] [--no-host] [--no-wake]",
    .positionals = {{"id", "The perch to be (default: $VESK, else none until the claim tool)", false}},
    .options = {{"--no-host", "", "Do not host the perch; only read and send for it"},
                {"--no-wake", "", "Send no notice into the session when messages land"}},
    .details =
        "A Model Context Protocol server for one assistant session: JSON-RPC 2.0, one\n"
        "message per line, on standard input and output (nothing else is written\n"
        "there; notes go to standard error). Its tools are the commands: whoami,\n"
        "list, show, send, inbox, ring, and claim (take a perch id when the server\n"
        "has none); each returns the command's JSON record. Its resources are\n"
        "vesk://inbox (your waiting messages, read without taking them) and\n"
        "vesk://perches, both open to subscription, and vesk://message/<id>.\n"
        "When messages land, the server sends the session a short notice (who\n"
        "wrote, how many wait; at most one a second; it takes nothing), which\n"
        "clients with channels show the model; --no-wake sends none.\n"
        "With a perch id the server hosts that perch as `vesk perch` does, with the\n"
        "process that started the server as its parent, and stores what it receives\n"
        "without printing it; a perch another live process hosts is used as it is.\n"
        "The server ends, giving the perch up, when its input ends, on SIGTERM or\n"
        "Ctrl-C, when its console closes, or when the process that started it ends.\n"
        "An assistant runs it as {\"command\": \"vesk\", \"args\": [\"mcp\"],\n"
        "\"env\": {\"VESK\": \"alice\"}}.\n",
    .exit_status = "  0  the session ended\n",
    .run = run_mcp,
};

}  // namespace vesk::cli
