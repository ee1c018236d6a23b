#pragma once
// What a `vesk` command is: a small declaration (its name, help, options and
// positional arguments) and the function that runs it. Adding a command is one
// file that defines its Command and one line in commands.cpp.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/requests/argument_table.hpp"

namespace vesk::cli {

struct Option {
  std::string_view name;        // "--from", exactly as typed
  std::string_view value_name;  // "<sender>"; empty for a flag, which takes no value
  std::string_view help;
  bool takes_value() const { return !value_name.empty(); }
};

struct Positional {
  std::string_view name;  // "target"
  std::string_view help;
  bool required = true;
  bool repeats = false;  // the last positional only: it takes every argument left ("<path>...")
};

// What the command line gave a command.
class Arguments {
 public:
  bool flag(std::string_view name) const { return given_.contains(name); }
  // The value of an option that takes one; the last one given wins.
  std::optional<std::string> value(std::string_view name) const;
  std::optional<std::string> positional(std::size_t index) const;
  std::size_t positional_count() const { return positionals_.size(); }

  void set(std::string_view name, std::string value) { given_.insert_or_assign(std::string(name), std::move(value)); }
  void add_positional(std::string value) { positionals_.push_back(std::move(value)); }

 private:
  std::map<std::string, std::string, std::less<>> given_;
  std::vector<std::string> positionals_;
};

// The state of the one command that runs.
struct Context {
  std::string_view command;  // its name, for "vesk <command>: ..." lines
  bool text = false;         // the readable rendering instead of JSON
  int exit_code = 0;         // what the process exits with
  std::span<const Option> options{};     // the command's own, to name an argument by its option
};

struct Command {
  std::string_view name;
  std::string_view summary;  // one line, for the list of commands
  std::string_view usage;    // what follows "vesk <name> " (lines after the first: another form)
  std::vector<Positional> positionals;
  std::vector<Option> options;  // the global ones are added by the parser
  std::string_view details;     // paragraphs of the command's help
  std::string_view exit_status; // one "  N  meaning" line per status other than 2 (usage errors)
  void (*run)(const Arguments& arguments, Context& context) = nullptr;
  // Set for a command that no usage error may fail (an agent client's hook,
  // which reads status 2 as a reason to stop): it is told the error, and the
  // status stays 0.
  void (*on_usage_error)(std::string_view message) = nullptr;
};

// A command's positional arguments and options as its operation's table has
// them (the arguments of the command line's face, in the table's order).
std::vector<Positional> positionals_of(ArgumentTable table);
std::vector<Option> options_of(ArgumentTable table);

// Every command, in the order the help lists them.
std::span<const Command* const> all_commands();
const Command* find_command(std::string_view name);

}  // namespace vesk::cli
