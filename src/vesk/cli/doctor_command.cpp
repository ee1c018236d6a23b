// vesk doctor [--fix]

#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/doctor/doctor.hpp"

namespace vesk::cli {
namespace {

// One line per finding, "[status] name: detail", then the counts.
std::string render_report(const DoctorOutcome& outcome) {
  std::string report;
  for (const DoctorCheck& check : outcome.checks) {
    // One line each, whatever a name or a finding from the home holds.
    report += "[" + check.status + "] " + one_line_safe(check.name) + ": " + one_line_safe(check.detail) + "\n";
  }
  report += std::to_string(outcome.pass_count) + " pass, " + std::to_string(outcome.warn_count) + " warn, " +
            std::to_string(outcome.fail_count) + " fail";
  return report;
}

void run_doctor_command(const Arguments& arguments, Context& context) {
  const DoctorOutcome outcome = run_doctor(arguments.flag("--fix"));
  print_outcome(context, outcome, render_report);
  // A failed check is a finding, reported like any other; the status tells scripts.
  if (outcome.fail_count > 0) {
    fail(context, 1, std::to_string(outcome.fail_count) + (outcome.fail_count == 1 ? " check failed" : " checks failed"));
  }
}

}  // namespace

extern const Command doctor_command{
    .name = "doctor",
    .summary = "Diagnose the perches, spools, registry, tracked repository and sync",
    .usage = "[--fix]",
    .positionals = {},
    .options = {{"--fix", "", "Repair what can be repaired: stale markers, dead entries, orphaned worktrees"}},
    .details =
        "Each finding is a check entry with the status pass, warn or fail. Without\n"
        "--fix the doctor removes nothing; it creates the home root and its veskery,\n"
        "psyches/tracked and status directories where they are missing (pulses and\n"
        "logs_latest only `vesk init` creates) and, to measure them, the spools of\n"
        "the perches it examines.\n",
    .exit_status =
        "  0  no check failed\n"
        "  1  at least one check failed (the report is printed all the same)\n",
    .run = run_doctor_command,
};

}  // namespace vesk::cli
