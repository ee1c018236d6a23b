#include "vesk/cli/help.hpp"

#include <algorithm>

#include "vesk/cli/parse.hpp"

namespace vesk::cli {
namespace {

constexpr std::string_view kOutputOptions =
    "  --json            Print the outcome as one line of JSON (the default when\n"
    "                    standard output is not a terminal)\n"
    "  --text            Print a readable rendering (the default on a terminal)\n"
    "  -h, --help        Show this help\n";

constexpr std::string_view kEnvironment =
    "Environment:\n"
    "  ZANT_HOME         The home root, where every perch, spool and registry lives.\n"
    "                    Unset or empty: %LOCALAPPDATA%\\zant on Windows;\n"
    "                    $XDG_DATA_HOME/zant or ~/.local/share/zant elsewhere.\n";

constexpr std::string_view kUsageStatus =
    "  2  a usage error: an unknown command or option, a missing or extra\n"
    "     argument, an id that cannot name a perch\n";

// "  name            help", the help wrapped under the name when the name is long.
std::string row(std::string_view name, std::string_view help) {
  constexpr std::size_t kColumn = 20;
  std::string line = "  " + std::string(name);
  if (line.size() + 1 < kColumn) {
    line.append(kColumn - line.size(), ' ');
  } else {
    line += "\n" + std::string(kColumn, ' ');
  }
  return line + std::string(help) + "\n";
}

std::string usage_lines(const Command& command) {
  std::string text;
  std::string_view rest = command.usage;
  bool first = true;
  while (true) {
    const std::size_t end = rest.find('\n');
    text += (first ? "Usage: vesk " : "       vesk ") + std::string(command.name) + " " +
            std::string(rest.substr(0, end)) + "\n";
    first = false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return text;
}

}  // namespace

std::string program_help() {
  std::string text =
      "vesk: find, message, stop and diagnose the agents on this machine\n"
      "\n"
      "Usage: vesk [--json|--text] <command> [<arguments>]\n"
      "       vesk help [<command>]\n"
      "\n"
      "Commands:\n";
  for (const Command* command : all_commands()) text += row(command->name, command->summary);
  text += row("help", "Show this help, or a command's");
  text += "\nGlobal options (before or after the command):\n";
  text += kOutputOptions;
  text += "  -V                Print the version\n";
  text += "  --version         Print the version, the commit and the build type\n";
  text +=
      "\n"
      "Only a command's exact option names are options; every other argument,\n"
      "whatever it starts with, is an argument, and \"--\" ends the options.\n"
      "\n";
  text += kEnvironment;
  text +=
      "\n"
      "Exit status:\n"
      "  0  the command did what was asked\n"
      "  1  it could not (see the command's help), or the home could not be created\n";
  text += kUsageStatus;
  return text;
}

std::string command_help(const Command& command) {
  std::string text = usage_lines(command) + "\n" + std::string(command.summary) + ".\n";
  if (!command.positionals.empty()) {
    text += "\nArguments:\n";
    for (const Positional& positional : command.positionals) {
      const std::string name = std::string(positional.name) + (positional.repeats ? "..." : "");
      text += row(positional.required ? name : "[" + name + "]",
                  positional.help);
    }
  }
  text += "\nOptions:\n";
  for (const Option& option : command.options) {
    const std::string name = option.takes_value() ? std::string(option.name) + " " + std::string(option.value_name)
                                                  : std::string(option.name);
    text += row(name, option.help);
  }
  text += kOutputOptions;
  text += "  --                End the options: every argument after it is an argument\n";
  if (!command.details.empty()) text += "\n" + std::string(command.details);
  text += "\n";
  text += kEnvironment;
  text += "\nExit status:\n";
  text += command.exit_status;
  if (command.on_usage_error == nullptr) text += kUsageStatus;
  text += "  The outcome is printed whenever the command produced one; the reason for\n"
          "  a status other than 0 is one line on standard error.\n";
  return text;
}

}  // namespace vesk::cli
