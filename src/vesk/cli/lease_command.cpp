// vesk lease <path>... [--ttl DURATION] [--shared] [--reason TEXT] [--from <id>]

#include <string>

#include "common/veskery/caller.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/lease_text.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/lease/lease.hpp"

namespace vesk::cli {
namespace {

// Builds the text for a refused or a granted request. Paths, reasons and holders are each made
// safe for one line here, because print_text later leaves line feeds alone, so a reason holding
// one could otherwise pass for another conflict. A refused request gives a heading and then one
// indented line per conflict, the reason added only when there is one.
std::string readable(const LeaseOutcome& outcome) {
  if (!outcome.granted) {
    std::string text = "nothing leased; in the way:";
    for (const LeaseConflict& c : outcome.conflicts) {
      text += "\n  " + one_line_safe(c.path) + ": " + one_line_safe(c.held_path) + " held by " +
              holder_text(c.held_by, c.machine) + (c.exclusive ? " (exclusive" : " (shared") + ", until " +
              lease_time_text(c.expires_at) + ")" + (c.reason.empty() ? "" : ": " + one_line_safe(c.reason));
    }
    return text;
  }
  return "leased " + joined_paths(outcome.paths) + " of " + one_line_safe(outcome.repo) + " to " +
         one_line_safe(outcome.holder) + (outcome.exclusive ? ", exclusive" : ", shared") + ", until " +
         lease_time_text(outcome.expires_at);
}

// A lease attempt can fail in two ways, handled separately. An error from take_leases leaves no
// outcome to show and goes straight to fail; a refusal is a normal outcome with granted false,
// which is printed like a success and then also sets status 1.
void run_lease(const Arguments& arguments, Context& context) {
  // An explicit --from wins; caller_perch_id is asked only when the option is absent, and when
  // neither gives an id the holder goes to take_leases as an empty string. The directory starts
  // empty and is filled in below, before the request is used.
  LeaseRequest request{.paths = {}, .ttl = {}, .shared = arguments.flag("--shared"),
                       .reason = arguments.value("--reason").value_or(""),
                       .holder = arguments.value("--from").or_else(caller_perch_id).value_or(""), .directory = {}};
  for (std::size_t i = 0; i < arguments.positional_count(); ++i) request.paths.push_back(*arguments.positional(i));
  // The duration is handed on as the text the user typed; without the option the field keeps its
  // initial value.
  if (auto text = arguments.value("--ttl")) request.ttl = *text;
  // A failure here has already been reported and the status set, so returning is enough.
  if (!current_directory(context, request.directory)) return;
  const auto outcome = take_leases(request);
  if (!outcome) return fail(context, outcome.error());
  // The outcome is printed before the failure is reported, so a program reading the JSON gets the
  // full conflict list even though the command ends with status 1.
  print_outcome(context, *outcome, readable);
  if (outcome->granted) return;
  // Taking the front needs a non-empty list, so a refusal has to arrive with at least one
  // conflict.
  const LeaseConflict& first = outcome->conflicts.front();
  // Standard error gets only the first conflict and a count of the others: three conflicts end the
  // line with "(and 2 more conflicts)". The paths are joined in raw because print_error escapes
  // the whole line.
  fail(context, 1, "nothing leased: " + first.path + " meets " + first.held_path + ", held by " +
                       holder_text(first.held_by, first.machine) +
                       (outcome->conflicts.size() > 1
                            ? " (and " + std::to_string(outcome->conflicts.size() - 1) + " more conflicts)"
                            : ""));
}

}  // namespace

extern const Command lease_command{
    .name = "lease",
    .summary = "Lease paths or globs of this repository, so that other agents keep off them",
    .usage = "<path>... [--ttl DURATION] [--shared] [--reason TEXT] [--from <id>]",
    .positionals = positionals_of(kLeaseArguments),
    .options = options_of(kLeaseArguments),
    .details =
        "Paths are taken as git takes them, relative to the current directory, and\n"
        "kept relative to the top level of the repository it is in (outside one,\n"
        "relative to the current directory: \"in_repository\":false). A plain path\n"
        "covers everything below it (src/net); \"*\" and \"?\" match within one part\n"
        "of a path (src/*.cpp: the files it matches), \"**\" across parts (src/**).\n"
        "Leases are advisory: `vesk guard` refuses commits into others' exclusive ones.\n"
        "All or nothing: when any path meets a valid lease of another perch (one of\n"
        "them exclusive), nothing is leased and \"conflicts\" lists each one. Leasing\n"
        "a path again renews it. A lease ends at its expiry, or as soon as its\n"
        "holder's perch is no longer up; the holder must be up to take one. With the\n"
        "relay, the leases of other machines in the same repository (known by its\n"
        "first commit) count too; two machines can still both win within the\n"
        "relay's delay, about a tenth of a second. The JSON is\n"
        "  {\"holder\",\"repo\",\"in_repository\",\"paths\",\"exclusive\",\"reason\",\n"
        "   \"taken_at\",\"expires_at\",\"granted\",\"renewed\",\n"
        "   \"conflicts\":[{\"path\",\"held_by\",\"held_path\",\"exclusive\",\"reason\",\"expires_at\"}]}\n"
        "(and \"machine\" in a conflict with another machine's lease) with times in\n"
        "seconds since 1970-01-01 UTC.\n",
    .exit_status =
        "  0  every path was leased\n"
        "  1  a conflict (nothing was leased), the holder is not up, or the lease\n"
        "     database or git failed\n",
    .run = run_lease,
};

}  // namespace vesk::cli
