// vesk init

#include <string>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/init/init.hpp"

namespace vesk::cli {
namespace {

std::string readable(const InitOutcome& outcome) {
  std::string text = outcome.home;
  if (outcome.created.empty()) text += "\nthe standing layout was already complete";
  for (const std::string& sub : outcome.created) text += "\ncreated " + sub;
  if (outcome.made_private) text += "\nmade the home private: others could read it";
  return text;
}

void run_init(const Arguments&, Context& context) {
  const auto outcome = init_home();
  if (!outcome) return fail(context, 1, outcome.error().message);
  print_outcome(context, *outcome, readable);
}

}  // namespace

extern const Command init_command{
    .name = "init",
    .summary = "Create the home's standing layout and print where the home is",
    .usage = "",
    .positionals = {},
    .options = {},
    .details =
        "Creates the home root and, where missing, veskery, psyches/tracked, pulses,\n"
        "status and logs_latest: what `vesk doctor` expects to find. Running it again\n"
        "creates nothing. A home that others can read (made before homes were\n"
        "private) becomes private to you, and \"made_private\" says so. The JSON is\n"
        "{\"home\":PATH,\"created\":[...],\"made_private\":BOOL}.\n",
    .exit_status =
        "  0  the layout is complete\n"
        "  1  a path of it could not be created\n",
    .run = run_init,
};

}  // namespace vesk::cli
