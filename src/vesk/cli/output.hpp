#pragma once
// How a command reports: its outcome on standard output (JSON, or a readable
// rendering made safe for a terminal), and one line per problem on standard
// error, always "vesk <command>: ...".

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/outcomes/outcomes.hpp"
#include "vesk/cli/command.hpp"

namespace vesk::cli {

// Writes `line` and a line feed, unchanged, to standard output.
void print_out(std::string_view line);
// Hands what was printed on to the reader now, for a command that runs on.
void flush_out();
// As print_out, handed on at once: false when the line could not be written
// (standard output closed, or its reader gone).
bool print_out_checked(std::string_view line);
// Writes "vesk: <message>" (no command) or "vesk <command>: <message>" to
// standard error as one line, made safe for a terminal (one_line_safe).
void print_error(std::string_view command, std::string_view message);

// Text from stored or received data, safe to show on a terminal: invalid
// UTF-8 becomes U+FFFD, and every C0 or C1 control character other than line
// feed and tab, and DEL, is shown escaped ("\x1b", "\u009b"), so that nothing
// a message holds can rewrite the reader's terminal.
std::string terminal_safe(std::string_view text);
// As terminal_safe, with line feed and tab escaped too ("\x0a", "\x09"): for
// text that must stay one line, such as the lines on standard error.
std::string one_line_safe(std::string_view text);

// A quoted thing for a message: 'bob' (made safe by print_error).
std::string quoted(std::string_view text);

// The command's problem: prints it and sets the exit status.
void fail(Context& context, int exit_code, std::string_view message);
// A usage error: exit status 2.
inline void usage_error(Context& context, std::string_view message) { fail(context, 2, message); }
// A line on standard error that does not change the exit status.
void warn(const Context& context, std::string_view message);

// The command line's option for the argument a request names `name`:
// "--max-bytes" for "max_bytes".
std::string option_for(std::string_view name);

// An operation's error: its message on standard error, exit 2 for a usage
// error, else 1. A usage error about an argument names its option first
// ("--max-bytes '9' is not ...").
void fail(Context& context, const Error& error);

// An id from the command line that can name a perch directory (the common
// check, for the commands whose operation does not take one); otherwise a
// usage error naming it, and false. Touches nothing (not even the home).
bool check_perch_id(Context& context, std::string_view id);
// As check_perch_id, for the perch the command takes (a host, a tool
// server): its id must also sign what it sends (check_own_perch_id).
bool check_own_perch_id(Context& context, std::string_view id);

// The current directory, for the commands that take paths relative to it;
// false, with the failure reported (status 1), when it cannot be told.
bool current_directory(Context& context, std::filesystem::path& directory);

// The body argument of send and ring: "-" stands for standard input, read
// whole. False, with the failure reported (status 1), when it cannot be read.
bool read_body(Context& context, std::string& body);

// Send's and ring's reason, on standard error with status 1, for a message
// that was neither delivered nor stored.
void fail_no_perch(Context& context, std::string_view target);
void fail_empty_message(Context& context, std::string_view target);

// The readable rendering of an outcome, made terminal-safe, on standard output.
void print_text(std::string_view text);
// Text whose every piece from stored or received data went through
// terminal_safe or one_line_safe already, with marks of the program's own
// (reverse video) between them: printed as it is.
void print_safe_text(std::string_view text);

// An outcome's JSON line on standard output. A rendering error fails the
// command with status 1.
template <class Outcome>
void print_json(Context& context, const Outcome& outcome) {
  const auto json = to_json(outcome);
  if (!json) return fail(context, 1, json.error().message);
  print_out(*json);
}

// Prints an outcome: `render(outcome)` under --text, else its JSON line.
template <class Outcome>
void print_outcome(Context& context, const Outcome& outcome,
                   std::string (*render)(const std::type_identity_t<Outcome>&)) {
  if (context.text) return print_text(render(outcome));
  print_json(context, outcome);
}

}  // namespace vesk::cli
