// vesk perch [<id>] [--state S] [--parent-pid N] [--session-id S] [--mode M] [--quiet]

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "common/types/info_json.hpp"
#include "common/veskery/caller.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/command.hpp"
#include "base/numbers.hpp"
#include "platform/process.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/perch/host.hpp"

namespace vesk::cli {
namespace {

// One JSON line per event on standard output, flushed at once: whoever reads
// the host's output sees a line as soon as the row behind it is committed.
class PrintedEvents : public HostEvents {
 public:
  PrintedEvents(const Context& context, bool quiet) : context_(context), quiet_(quiet) {}

  void ready(const HostReady& ready) override {
    print_out(to_json(ready));
    flush_out();
  }
  void stored(std::span<const HostMessage> messages) override {
    if (quiet_) return;
    for (const HostMessage& message : messages) print_out(to_json(message));
    flush_out();
  }
  void store_failed(const Error& error) override {
    warn(context_, "cannot store the messages received (their senders keep them): " + error.message);
  }

 private:
  const Context& context_;
  bool quiet_;
};

void run_perch(const Arguments& arguments, Context& context) {
  const std::optional<std::string> id = arguments.positional(0) ? arguments.positional(0) : caller_perch_id();
  if (!id) return usage_error(context, "no perch id: give one or set VESK");
  if (!check_own_perch_id(context, *id)) return;
  const std::string state_text = arguments.value("--state").value_or("listener");
  const std::optional<PerchState> state = perch_state_from_text(state_text);
  if (!state) return usage_error(context, "--state " + cli::quoted(state_text) + " is not one of the seven states");
  std::optional<std::uint32_t> parent_pid;
  if (auto text = arguments.value("--parent-pid")) {
    const auto pid = positive_integer(*text, std::numeric_limits<std::uint32_t>::max());
    if (!pid) return usage_error(context, "--parent-pid " + cli::quoted(*text) + " is not a process id");
    parent_pid = static_cast<std::uint32_t>(*pid);
    // A host for a process that has ended would be ready and gone at once.
    if (!process_alive(*parent_pid)) {
      return fail(context, 1, "process " + std::to_string(*parent_pid) + " (--parent-pid) is not running");
    }
  }
  HostOptions options{.id = *id,
                      .state = *state,
                      .parent_pid = parent_pid,
                      .session_id = arguments.value("--session-id"),
                      .mode = arguments.value("--mode").value_or("perch"),
                      .stop_requested = stop_requested};
  catch_stop_requests();
  PrintedEvents events(context, arguments.flag("--quiet"));
  const auto stopped = run_host(options, events);
  stop_completed();
  if (!stopped) fail(context, 1, stopped.error().message);
}

}  // namespace

extern const Command perch_command{
    .name = "perch",
    .summary = "Host a perch in the foreground and receive its messages",
    .usage = "[<id>] [--state S] [--parent-pid N] [--session-id S] [--mode M] [--quiet]",
    .positionals = {{"id", "Id of the perch to host (default: $VESK)", false}},
    .options = {{"--state", "S", "Its state: listener (default), capsule, live, psyche, spine, touch or working"},
                {"--parent-pid", "N", "Stop once the process N has ended"},
                {"--session-id", "S", "The session id to record (default: a fresh one)"},
                {"--mode", "M", "The mode to record (default: perch)"},
                {"--quiet", "", "Store the messages received without printing them"}},
    .details =
        "Writes the perch's info.json, listens on a loopback port, registers it and\n"
        "marks the perch ready, then prints one line:\n"
        "  {\"perch\":ID,\"address\":\"127.0.0.1:PORT\",\"pid\":N}\n"
        "Every message received is stored in the perch's spool first, then printed\n"
        "as one JSON line {\"id\",\"from\",\"body\",\"created_at\"}; `vesk inbox` reads\n"
        "what is stored. Only programs of the host's own user are served: a\n"
        "connection from another user's program is closed unread. The host stops\n"
        "on Ctrl-C or SIGTERM, on `vesk stop <id>`, when the process of\n"
        "--parent-pid ends, or when another host takes the perch over. These\n"
        "lines are JSON whatever --text says.\n",
    .exit_status =
        "  0  stopped as asked\n"
        "  1  the perch is already hosted by a live process, or it could not be set up\n",
    .run = run_perch,
};

}  // namespace vesk::cli
