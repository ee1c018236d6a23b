#include "vesk/cli/output.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/text/text.hpp"
#include "common/relay/remote_address.hpp"
#include "common/requests/ids.hpp"
#include "platform/console.hpp"

namespace vesk::cli {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace

std::optional<std::string> Arguments::value(std::string_view name) const {
  const auto found = given_.find(name);
  if (found == given_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> Arguments::positional(std::size_t index) const {
  if (index >= positionals_.size()) return std::nullopt;
  return positionals_[index];
}

void print_out(std::string_view line) { write_line(stdout, line); }

void flush_out() { std::fflush(stdout); }

bool print_out_checked(std::string_view line) {
  write_line(stdout, line);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void print_text(std::string_view text) { print_out(terminal_safe(text)); }

void print_safe_text(std::string_view text) { print_out(text); }

void print_error(std::string_view command, std::string_view message) {
  std::string line = command.empty() ? "vesk: " : "vesk " + std::string(command) + ": ";
  line += message;
  write_line(stderr, one_line_safe(line));
}

std::string terminal_safe(std::string_view text) { return escaped_controls(text, true); }

std::string one_line_safe(std::string_view text) { return escaped_controls(text, false); }

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

void fail(Context& context, int exit_code, std::string_view message) {
  print_error(context.command, message);
  context.exit_code = exit_code;
}

void warn(const Context& context, std::string_view message) { print_error(context.command, message); }

std::string option_for(std::string_view name) {
  std::string option = "--" + std::string(name);
  std::ranges::replace(option, '_', '-');
  return option;
}

void fail(Context& context, const Error& error) {
  if (error.argument.empty()) return fail(context, error.is_usage() ? 2 : 1, error.message);
  const std::string option = option_for(error.argument);
  // An argument that is no option of the command is a positional one: the
  // message, which quotes the value, says enough.
  const bool is_option = std::ranges::any_of(context.options, [&](const Option& o) { return o.name == option; });
  fail(context, error.is_usage() ? 2 : 1, is_option ? option + " " + error.message : error.message);
}

bool current_directory(Context& context, std::filesystem::path& directory) {
  std::error_code ec;
  directory = std::filesystem::current_path(ec);
  if (ec) fail(context, 1, "cannot tell the current directory: " + ec.message());
  return !ec;
}

bool check_perch_id(Context& context, std::string_view id) {
  const auto checked = vesk::check_perch_id(id);
  if (!checked) fail(context, checked.error());
  return checked.has_value();
}

bool check_own_perch_id(Context& context, std::string_view id) {
  const auto checked = vesk::check_own_perch_id(id);
  if (!checked) fail(context, checked.error());
  return checked.has_value();
}

bool read_body(Context& context, std::string& body) {
  if (body != "-") return true;
  auto input = read_standard_input();
  if (!input) {
    fail(context, 1, input.error().message);
    return false;
  }
  body = std::move(*input);
  return true;
}

void fail_no_perch(Context& context, std::string_view target) {
  const std::string_view listing = is_remote_address(target) ? "`vesk list --everywhere` shows the perches of every machine"
                                                            : "`vesk list` shows the perches";
  fail(context, 1, "no perch " + std::string(target) + " \xE2\x80\x94 " + std::string(listing));
}

void fail_empty_message(Context& context, std::string_view target) {
  fail(context, 1, "the message for " + std::string(target) + " is empty once trimmed; nothing was sent");
}

}  // namespace vesk::cli
