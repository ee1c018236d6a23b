#pragma once
// Shared pieces of the `vesk` command line. Each command adds itself to the
// app in its own file through an add_*_command function listed in main.cpp.

#include <CLI/CLI.hpp>
#include <string_view>

#include "common/outcomes/outcomes.hpp"

namespace vesk::cli {

struct Context {
  bool text = false;   // --text: a readable rendering instead of JSON
  int exit_code = 0;   // what the command that ran asks the process to exit with
};

// Writes `line` and a line feed to standard output / standard error.
void print_out(std::string_view line);
void print_err(std::string_view line);

// Prints an outcome: `render(outcome)` under --text, else its JSON line. A
// rendering error goes to standard error and the exit status becomes 1.
template <class Outcome, class Render>
void print_outcome(Context& context, const Outcome& outcome, Render render) {
  if (context.text) {
    print_out(render(outcome));
    return;
  }
  const auto json = to_json(outcome);
  if (!json) {
    print_err(json.error().message);
    context.exit_code = 1;
    return;
  }
  print_out(*json);
}

// The commands; each adds its subcommand to `app`.
void add_send_command(CLI::App& app, Context& context);
void add_list_command(CLI::App& app, Context& context);
void add_stop_command(CLI::App& app, Context& context);
void add_doctor_command(CLI::App& app, Context& context);
void add_inbox_command(CLI::App& app, Context& context);

}  // namespace vesk::cli
