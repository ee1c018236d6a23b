// vesk stop <id> | --all

#include <memory>
#include <optional>
#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/stop/stop.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "stop";

struct StopArgs {
  std::optional<std::string> id;
  bool all = false;
};

std::string render_line(const StopOutcome& outcome) {
  if (outcome.stopped.empty()) return "stopped: (none)";
  std::string line = "stopped: ";
  for (std::size_t i = 0; i < outcome.stopped.size(); ++i) {
    if (i > 0) line += ", ";
    line += outcome.stopped[i];
  }
  return line;
}

}  // namespace

void add_stop_command(CLI::App& app, Context& context) {
  auto args = std::make_shared<StopArgs>();
  CLI::App* command = app.add_subcommand(std::string(kCommand), "Stop one perch, or every perch with --all");
  command->add_option("id", args->id, "The perch to stop");
  command->add_flag("--all", args->all, "Stop every perch (an id is then ignored)");
  command->callback([args, &context] {
    const std::optional<std::string_view> id = args->id ? std::optional<std::string_view>(*args->id) : std::nullopt;
    const std::expected<StopOutcome, Error> outcome = stop(id, args->all);
    if (!outcome) return fail_usage(context, outcome.error().message);  // neither an id nor --all
    print_outcome(context, kCommand, *outcome, render_line);
  });
}

}  // namespace vesk::cli
