// vesk stop <id> | --all

#include <string>

#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/stop/stop.hpp"

namespace vesk::cli {
namespace {

std::string render_line(const StopOutcome& outcome) {
  if (outcome.stopped.empty()) return "stopped: (none)";
  std::string line = "stopped: ";
  for (std::size_t i = 0; i < outcome.stopped.size(); ++i) {
    if (i > 0) line += ", ";
    line += one_line_safe(outcome.stopped[i]);
  }
  return line;
}

void run_stop(const Arguments& arguments, Context& context) {
  const auto report = stop_perches({.id = arguments.positional(0), .all = arguments.flag("--all")});
  if (!report) return fail(context, report.error());
  print_outcome(context, report->outcome, render_line);
  for (const RemovedUnread& perch : report->removed_unread) {
    warn(context, "removed " + perch.name + " with " + std::to_string(perch.count) +
                      (perch.count == 1 ? " unread message" : " unread messages"));
  }
  if (report->found) return;
  const std::string id = *arguments.positional(0);
  if (!report->nested_under) return fail_no_perch(context, id);
  fail(context, 1, "no perch " + id + " at the top level: it is nested under " + *report->nested_under +
                       ", and `vesk stop --all` stops it");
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
