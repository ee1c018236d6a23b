#pragma once
// The command line's one rule: an argument is an option only when it is
// exactly one of the command's option names (or "--name=value" for an option
// that takes a value) or a global option; every other argument, whatever it
// starts with, is positional; "--" ends the options. Global options may come
// before or after the command.

#include <string>
#include <variant>
#include <vector>

#include "vesk/cli/command.hpp"

namespace vesk::cli {

// Options every command takes; they may also come before the command.
inline constexpr std::string_view kJson = "--json";
inline constexpr std::string_view kText = "--text";
inline constexpr std::string_view kHelp = "--help";
inline constexpr std::string_view kShortHelp = "-h";
inline constexpr std::string_view kVersion = "--version";
inline constexpr std::string_view kShortVersion = "-V";

enum class OutputChoice { Automatic, Json, Text };

struct ShowHelp {
  const Command* command = nullptr;  // nullptr: the program's help
  bool no_command = false;           // nothing to run was given: a usage error
};
struct ShowVersion {
  bool full = false;  // --version: with the commit and build type
};
struct RunCommand {
  const Command* command = nullptr;
  Arguments arguments;
  OutputChoice output = OutputChoice::Automatic;
};
struct UsageError {
  std::string command;  // empty: the error is the program's ("vesk: ...")
  std::string message;
};

using ParsedCommandLine = std::variant<ShowHelp, ShowVersion, RunCommand, UsageError>;

// Reads the arguments after the program's name; `vesk help [<command>]` is a help request.
ParsedCommandLine parse_command_line(const std::vector<std::string>& arguments);

}  // namespace vesk::cli
