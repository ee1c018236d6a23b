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

// Writes `line` and a line feed to standard output.
void print_out(std::string_view line);
// Hands what was printed on to the reader now, for a command that runs on.
void flush_out();

// Reports on standard error, as "vesk <command>: <message>", something that
// went wrong without ending the command.
void warn(std::string_view command, std::string_view message);

// The one way a command reports that it could not do what was asked: the line
// "vesk <command>: <message>" on standard error, and `exit_code` for the process.
void fail(Context& context, std::string_view command, std::string_view message, int exit_code = 1);
// A usage error that a command finds after parsing: the message alone, as the
// parser reports its own usage errors, and exit status 2.
void fail_usage(Context& context, std::string_view message);

// Prints the outcome of `command`: `render(outcome)` under --text, else its
// JSON line. A JSON rendering that fails is a failure of the command.
template <class Outcome, class Render>
void print_outcome(Context& context, std::string_view command, const Outcome& outcome, Render render) {
  if (context.text) {
    print_out(render(outcome));
    return;
  }
  const auto json = to_json(outcome);
  if (!json) {
    fail(context, command, json.error().message);
    return;
  }
  print_out(*json);
}

// The commands; each adds its subcommand to `app`.
void add_send_command(CLI::App& app, Context& context);
void add_list_command(CLI::App& app, Context& context);
void add_stop_command(CLI::App& app, Context& context);
void add_doctor_command(CLI::App& app, Context& context);
void add_perch_command(CLI::App& app, Context& context);
void add_inbox_command(CLI::App& app, Context& context);

}  // namespace vesk::cli
