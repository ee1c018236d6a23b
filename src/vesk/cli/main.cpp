// vesk: find, message, stop and diagnose the agents on this machine.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "platform/console.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/help.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/cli/parse.hpp"
#include "vesk/cli/version.hpp"

namespace vesk::cli {
namespace {

bool text_output(OutputChoice choice) {
  switch (choice) {
    case OutputChoice::Json: return false;
    case OutputChoice::Text: return true;
    case OutputChoice::Automatic: break;
  }
  return standard_output_is_terminal();
}

int run(const ParsedCommandLine& parsed) {
  if (const auto* help = std::get_if<ShowHelp>(&parsed)) {
    const std::string text = help->command != nullptr ? command_help(*help->command) : program_help();
    if (help->no_command) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (const auto* version = std::get_if<ShowVersion>(&parsed)) {
    print_out(version->full ? full_version_line() : version_line());
    return 0;
  }
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    const Command* command = error->command.empty() ? nullptr : find_command(error->command);
    if (command != nullptr && command->on_usage_error != nullptr) {
      command->on_usage_error(error->message);
      return 0;
    }
    print_error(error->command, error->message);
    return 2;
  }
  const auto& command = std::get<RunCommand>(parsed);
  Context context{.command = command.command->name, .text = text_output(command.output),
                  .options = command.command->options};
  command.command->run(command.arguments, context);
  return context.exit_code;
}

}  // namespace
}  // namespace vesk::cli

int main(int argc, char** argv) {
  const int status = vesk::cli::run(vesk::cli::parse_command_line(vesk::command_line_arguments(argc, argv)));
  std::fflush(stdout);
  return status;
}
