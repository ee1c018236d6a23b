// vesk whoami

#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/whoami/whoami.hpp"

namespace vesk::cli {
namespace {

std::string readable(const WhoamiOutcome& outcome) {
  return one_line_safe(outcome.vesk_id) + (outcome.is_live ? " (live)" : " (not live)");
}

void run_whoami(const Arguments&, Context& context) {
  const auto outcome = whoami();
  if (!outcome) return fail(context, 1, "VESK is not set");
  print_outcome(context, *outcome, readable);
}

}  // namespace

extern const Command whoami_command{
    .name = "whoami",
    .summary = "Show your own perch ($VESK) and whether it is live",
    .usage = "",
    .positionals = {},
    .options = {},
    .details =
        "VESK names the perch of whoever runs vesk; send, ring, perch and inbox take\n"
        "it when no perch is given. Live: its state is live, as list and show say\n"
        "(an agent's session hosts it: vesk mcp does); list's online says whether\n"
        "its agent is ready and runs now.\n",
    .exit_status =
        "  0  VESK is set (live or not)\n"
        "  1  VESK is not set\n",
    .run = run_whoami,
};

}  // namespace vesk::cli
