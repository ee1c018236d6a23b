// vesk show <id>

#include <cstdint>
#include <optional>
#include <string>

#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/show/show.hpp"

namespace vesk::cli {
namespace {

std::string process_text(const std::optional<std::uint32_t>& pid, bool running) {
  if (!pid) return "none";
  return std::to_string(*pid) + (running ? " (running)" : " (not running)");
}

std::string readable(const ShowOutcome& o) {
  std::string markers;
  for (const std::string& marker : o.markers) markers += (markers.empty() ? "" : ", ") + marker;
  const auto line = [](std::string_view label, const std::string& value) {
    std::string text(label);
    text.append(12 - label.size(), ' ');
    return text + one_line_safe(value) + "\n";
  };
  std::string text = line("perch", o.id) + line("directory", o.directory) +
                     line("place", o.parent ? "nested under " + *o.parent : "flat") + line("state", o.state) +
                     line("pid", process_text(o.pid, o.pid_running)) +
                     line("parent pid", process_text(o.parent_pid, o.parent_pid_running)) +
                     line("live", o.is_live ? "yes" : "no") + line("address", o.address.value_or("none registered")) +
                     line("pending", o.pending ? std::to_string(*o.pending) : "unknown (the spool cannot be read)") +
                     line("markers", markers.empty() ? "none" : markers);
  text.pop_back();
  return text;
}

void run_show(const Arguments& arguments, Context& context) {
  const std::string id = *arguments.positional(0);
  const auto outcome = show(id);
  if (!outcome && outcome.error().is_not_found()) return fail_no_perch(context, id);
  if (!outcome) return fail(context, outcome.error());
  print_outcome(context, *outcome, readable);
}

}  // namespace

extern const Command show_command{
    .name = "show",
    .summary = "Show one perch in full",
    .usage = "<id>",
    .positionals = positionals_of(kShowArguments),
    .options = options_of(kShowArguments),
    .details =
        "Shows where the perch lives (flat, or nested under another perch), its state,\n"
        "its agent's pid and parent pid and whether they run, whether it is live, the\n"
        "address it registered, how many messages wait in its spool and which marker\n"
        "files are present. It only reads: no spool or registry is created.\n",
    .exit_status =
        "  0  shown\n"
        "  1  no perch directory of that id\n",
    .run = run_show,
};

}  // namespace vesk::cli
