// vesk list [--online] [--live] [--psyches] [--everywhere]

#include <string>
#include <string_view>
#include <vector>

#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/cli/table.hpp"
#include "vesk/list/list.hpp"
#include "vesk/list/list_everywhere.hpp"

namespace vesk::cli {
namespace {

// One row per perch, online ones first: where it lives, state, pending count,
// online or not, live or not.
// A perch's cells, each on one line whatever its id or state holds.
std::vector<std::string> perch_row(const PerchInfo& p, const std::string& place, std::string_view online) {
  return {one_line_safe(place), one_line_safe(p.state), std::to_string(p.pending), std::string(online),
          p.is_live ? "yes" : "no"};
}

std::vector<std::string> perch_row(const ListedPerch& perch) {
  const PerchInfo& p = perch.info;
  return perch_row(p, perch.parent ? *perch.parent + "/nested/" + p.id : p.id, p.online ? "yes" : "no");
}

std::string render_table(const std::vector<ListedPerch>& perches) {
  if (perches.empty()) return "no perches";
  std::vector<std::vector<std::string>> rows{{"ID", "STATE", "PENDING", "ONLINE", "LIVE"}};
  for (const ListedPerch& perch : perches) rows.push_back(perch_row(perch));
  return render_columns(rows);
}

// As render_table, with the machine of each perch ("here" for this one's)
// and the perches elsewhere after those here.
std::string render_everywhere(const EverywhereList& list) {
  if (list.here.empty() && list.elsewhere.empty()) return "no perches";
  std::vector<std::vector<std::string>> rows{{"ID", "STATE", "PENDING", "ONLINE", "LIVE", "MACHINE"}};
  for (const ListedPerch& perch : list.here) {
    rows.push_back(perch_row(perch));
    rows.back().push_back("here");
  }
  for (const EverywherePerch& perch : list.elsewhere) {
    const PerchInfo& p = perch.info;
    rows.push_back(perch_row(p, p.id, perch.stale ? "stale" : (p.online ? "yes" : "no")));
    rows.back().push_back(one_line_safe(perch.machine.value_or("")));
  }
  return render_columns(rows);
}

void run_list(const Arguments& arguments, Context& context) {
  const bool online = arguments.flag("--online"), live = arguments.flag("--live"), psyches = arguments.flag("--psyches");
  if (arguments.flag("--everywhere")) {
    const EverywhereList list = list_everywhere(online, live, psyches);
    if (list.problem) warn(context, *list.problem);
    if (context.text) return print_text(render_everywhere(list));
    return print_json(context, everywhere_outcome(list));
  }
  // The readable table also shows where each perch lives, which the outcome does not hold.
  if (context.text) return print_text(render_table(list_perches(online, live, psyches)));
  print_json(context, list(online, live, psyches));
}

}  // namespace

extern const Command list_command{
    .name = "list",
    .summary = "List the perches, online and offline, with their waiting messages",
    .usage = "[--online] [--live] [--psyches] [--everywhere]",
    .positionals = positionals_of(kListArguments),
    .options = options_of(kListArguments),
    .details =
        "A perch is online while its agent has said it is ready and its process, or\n"
        "its parent process, runs. Perches in the working, spine or touch state are\n"
        "not listed. The JSON has the lists \"online\" and \"offline\".\n"
        "\n"
        "The readable table has one row per perch, online ones first:\n"
        "  ID       the perch; a nested one after the perch it lives under\n"
        "           (alice/nested/alice-psyche)\n"
        "  STATE    the state its info.json records\n"
        "  PENDING  the messages waiting in its spool\n"
        "  ONLINE   yes while the perch is online (see above)\n"
        "  LIVE     yes when the perch is in the live state\n"
        "\n"
        "--everywhere adds the perches of other machines, as the relay (`vesk\n"
        "relay`) last heard of them, read from this home without touching the\n"
        "network. Each has the members \"machine\" and \"stale\" (the table's\n"
        "MACHINE column; \"here\" for this machine's). A machine not heard from\n"
        "for 90 seconds is stale: its perches are listed offline, never dropped.\n",
    .exit_status = "  0  always, once the perches are listed\n",
    .run = run_list,
};

}  // namespace vesk::cli
