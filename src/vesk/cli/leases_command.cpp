// vesk leases [--mine] [--path P] [--all]

#include <string>

#include "common/veskery/caller.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/lease_text.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/cli/table.hpp"
#include "vesk/lease/lease.hpp"

namespace vesk::cli {
namespace {

// Makes one table row per lease. A missing outcome.repo means the leases may come from several
// repositories, so a REPOSITORY column is then put in front.
std::string readable(const LeasesOutcome& outcome) {
  if (outcome.leases.empty()) return "no leases";
  std::vector<std::vector<std::string>> rows{{"HOLDER", "PATHS", "MODE", "UNTIL", "REASON"}};
  // The same test decides the extra header cell here and the extra row cell in the loop; the two
  // must stay in step, or each value would stand under the wrong heading.
  if (!outcome.repo) rows.front().insert(rows.front().begin(), "REPOSITORY");
  for (const LeaseEntry& e : outcome.leases) {
    std::vector<std::string> row{holder_text(e.holder, e.machine), joined_paths(e.paths),
                                 e.exclusive ? "exclusive" : "shared",
                                 lease_time_text(e.expires_at), one_line_safe(e.reason)};
    if (!outcome.repo) row.insert(row.begin(), one_line_safe(e.repo));
    rows.push_back(std::move(row));
  }
  return render_columns(rows);
}

// Unlike a refused lease, an empty list is no failure: it prints "no leases" under --text and
// leaves the exit status alone. Only an unknown directory or an error from list_leases fails the
// command.
void run_leases(const Arguments& arguments, Context& context) {
  // The caller's id is filled in whether or not --mine is given, and is an empty string when
  // caller_perch_id finds none. An absent --path stays an empty optional, distinct from a path
  // given as empty text.
  LeasesRequest request{.mine = arguments.flag("--mine"), .path = arguments.value("--path"),
                        .all = arguments.flag("--all"), .caller = caller_perch_id().value_or(""), .directory = {}};
  if (!current_directory(context, request.directory)) return;
  const auto outcome = list_leases(request);
  if (!outcome) return fail(context, outcome.error());
  print_outcome(context, *outcome, readable);
}

}  // namespace

extern const Command leases_command{
    .name = "leases",
    .summary = "List the valid leases of this repository: who holds which paths",
    .usage = "[--mine] [--path P] [--all]",
    .positionals = positionals_of(kLeasesArguments),
    .options = options_of(kLeasesArguments),
    .details =
        "Lists the leases that are valid now, sorted by repository, holder and path;\n"
        "an expired lease, or one whose holder is no longer up, is gone. The JSON is\n"
        "  {\"repo\":TOP|null,\"leases\":[{\"holder\",\"paths\",\"exclusive\",\"reason\",\n"
        "   \"taken_at\",\"expires_at\",\"repo\",\"in_repository\"},...]}\n"
        "(repo is null with --all); another machine's lease (mirrored by the relay)\n"
        "has \"machine\" too, and its holder shows as holder@machine.\n",
    .exit_status =
        "  0  the leases (perhaps none) were printed\n"
        "  1  the lease database or git failed\n",
    .run = run_leases,
};

}  // namespace vesk::cli
