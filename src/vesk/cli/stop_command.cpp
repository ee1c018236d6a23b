// vesk stop <id> | --all

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/text/text.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/perch.hpp"
#include "common/veskery/perch_walk.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/stop/stop.hpp"

namespace fs = std::filesystem;

namespace vesk::cli {
namespace {

std::string render_line(const StopOutcome& outcome) {
  if (outcome.stopped.empty()) return "stopped: (none)";
  std::string line = "stopped: ";
  for (std::size_t i = 0; i < outcome.stopped.size(); ++i) {
    if (i > 0) line += ", ";
    line += outcome.stopped[i];
  }
  return line;
}

// A perch directory whose spool holds messages nobody has read yet.
struct Unread {
  fs::path dir;
  std::int64_t count = 0;
};

// The unread messages of the directories stop is about to settle, counted
// before it does; a directory without a spool is not given one.
std::vector<Unread> unread_in(const std::vector<fs::path>& dirs) {
  std::vector<Unread> unread;
  for (const fs::path& dir : dirs) {
    const auto count = pending_count_if_any(dir);
    if (count && *count > 0) unread.push_back({dir, *count});
  }
  return unread;
}

void run_stop(const Arguments& arguments, Context& context) {
  const std::optional<std::string> id = arguments.positional(0);
  const bool all = arguments.flag("--all");
  if (id && all) return usage_error(context, "give an id or --all, not both");
  if (id && !check_perch_id(context, *id)) return;

  // Stopping one perch settles its flat directory only.
  std::error_code ec;
  const std::optional<fs::path> single = id ? std::optional(perch_dir(*id)) : std::nullopt;
  const bool existed = single && fs::is_directory(*single, ec);
  // With neither an id nor --all, stop() refuses without touching anything: so
  // must this, so no perch directory is looked for (which would create the home).
  const std::vector<Unread> unread =
      single ? unread_in({*single}) : all ? unread_in(list_perch_dirs()) : std::vector<Unread>{};

  const std::expected<StopOutcome, Error> outcome = stop(id, all);
  if (!outcome) return usage_error(context, outcome.error().message);
  print_outcome(context, *outcome, render_line);

  for (const Unread& perch : unread) {
    if (fs::exists(perch.dir, ec)) continue;  // only its markers were cleared: the messages wait
    warn(context, "removed " + path_to_text_lossy(perch.dir.filename()) + " with " + std::to_string(perch.count) +
                      (perch.count == 1 ? " unread message" : " unread messages"));
  }
  if (single && !existed) fail(context, 1, "no perch " + *id + " \xE2\x80\x94 `vesk list` shows the perches");
}

}  // namespace

extern const Command stop_command{
    .name = "stop",
    .summary = "Stop one perch, or every perch with --all",
    .usage = "<id>\n--all",
    .positionals = {{"id", "The perch to stop (a flat perch: a nested one is stopped through --all)", false}},
    .options = {{"--all", "", "Stop every perch, flat and nested"}},
    .details =
        "Stopping a perch ends its agent's process (the pid in its info.json), then:\n"
        "  - a perch in the working state, or one without a valid info.json, loses its\n"
        "    whole directory, its spool and any nested perches included;\n"
        "  - any other perch keeps its directory, info.json and spool, and loses its\n"
        "    markers (ready, poison, .idle-ready, .has-messages, inbox/*.msg).\n"
        "A line on standard error names every removed perch whose spool still held\n"
        "unread messages. --all also deletes the session cache.\n",
    .exit_status =
        "  0  stopped\n"
        "  1  no perch directory of that id (the outcome is printed all the same)\n",
    .run = run_stop,
};

}  // namespace vesk::cli
