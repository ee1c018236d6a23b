// vesk doctor [--fix]

#include <memory>
#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/cli.hpp"
#include "vesk/doctor/doctor.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kCommand = "doctor";

// One line per finding, "[status] name: detail", then the counts.
std::string render_report(const DoctorOutcome& outcome) {
  std::string report;
  for (const DoctorCheck& check : outcome.checks) {
    report += "[" + check.status + "] " + check.name + ": " + check.detail + "\n";
  }
  report += std::to_string(outcome.pass_count) + " pass, " + std::to_string(outcome.warn_count) + " warn, " +
            std::to_string(outcome.fail_count) + " fail";
  return report;
}

}  // namespace

void add_doctor_command(CLI::App& app, Context& context) {
  auto fix = std::make_shared<bool>(false);
  CLI::App* command = app.add_subcommand(std::string(kCommand), "Diagnose the perches, spools, registry, tracked repository and sync");
  command->add_flag("--fix", *fix, "Repair what can be repaired: stale markers, dead entries, orphaned worktrees");
  command->callback([fix, &context] {
    const DoctorOutcome outcome = run_doctor(*fix);
    // A failed check is a finding, reported like any other; the status tells scripts.
    context.exit_code = outcome.fail_count > 0 ? 1 : 0;
    print_outcome(context, kCommand, outcome, render_report);
  });
}

}  // namespace vesk::cli
