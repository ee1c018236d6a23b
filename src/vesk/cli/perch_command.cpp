// vesk perch [<id>] [--state S] [--parent-pid N] [--session-id S] [--mode M] [--quiet]

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/perch_path/perch_path.hpp"
#include "base/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/perch/host.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "perch";

struct PerchArguments {
  std::optional<std::string> id;
  std::string state = "listener";
  std::optional<std::uint32_t> parent_pid;
  std::optional<std::string> session_id;
  std::string mode = "perch";
  bool quiet = false;
};

// One JSON line per event on standard output, flushed at once: whoever reads
// the host's output sees a line as soon as the row behind it is committed.
class PrintedEvents : public HostEvents {
 public:
  explicit PrintedEvents(bool quiet) : quiet_(quiet) {}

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
    warn(kCommand, "cannot store the messages received (their senders keep them): " + error.message);
  }

 private:
  bool quiet_;
};

void run_perch(const PerchArguments& arguments, Context& context) {
  std::string id;
  if (arguments.id) {
    id = *arguments.id;
  } else if (auto from_environment = env_var("VESK")) {
    id = *from_environment;
  } else {
    return fail(context, kCommand, "no perch id: give one or set VESK", 2);
  }
  if (!checked_perch_dir(id)) return fail(context, kCommand, lossy_utf8(id) + " cannot name a perch", 2);
  HostOptions options{.id = id,
                      .state = *perch_state_from_text(arguments.state),
                      .parent_pid = arguments.parent_pid,
                      .session_id = arguments.session_id,
                      .mode = arguments.mode,
                      .stop_requested = stop_requested};
  catch_stop_requests();
  PrintedEvents events(arguments.quiet);
  const auto stopped = run_host(options, events);
  stop_completed();
  if (!stopped) fail(context, kCommand, stopped.error().message);
}

}  // namespace

void add_perch_command(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<PerchArguments>();
  CLI::App* command = app.add_subcommand(
      std::string(kCommand), "Host a perch in the foreground: receive its messages into its spool until told to stop");
  command->add_option("id", arguments->id, "Id of the perch to host (default: $VESK)");
  const std::vector<std::string> states{"listener", "capsule", "live", "psyche", "spine", "touch", "working"};
  command->add_option("--state", arguments->state, "The perch's state, recorded in its info.json")
      ->check(CLI::IsMember(states))
      ->default_str("listener");
  command->add_option("--parent-pid", arguments->parent_pid, "Stop once this process has ended")
      ->check(CLI::Range(std::uint32_t{1}, std::numeric_limits<std::uint32_t>::max()));
  command->add_option("--session-id", arguments->session_id, "The session id to record (default: a fresh one)");
  command->add_option("--mode", arguments->mode, "The mode to record")->default_str("perch");
  command->add_flag("--quiet", arguments->quiet, "Do not print the messages received, only store them");
  command->fallthrough();
  command->callback([arguments, &context] { run_perch(*arguments, context); });
}

}  // namespace vesk::cli
