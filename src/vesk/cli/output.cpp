// Everything the `vesk` program writes goes through here.

#include <cstdio>
#include <string>

#include "vesk/cli/cli.hpp"

namespace vesk::cli {
namespace {

void write_line(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

}  // namespace

void print_out(std::string_view line) { write_line(stdout, line); }

void fail(Context& context, std::string_view command, std::string_view message, int exit_code) {
  write_line(stderr, "vesk " + std::string(command) + ": " + std::string(message));
  context.exit_code = exit_code;
}

void fail_usage(Context& context, std::string_view message) {
  write_line(stderr, message);
  context.exit_code = 2;
}

}  // namespace vesk::cli
