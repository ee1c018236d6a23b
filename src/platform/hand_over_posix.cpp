/*
 * Looks for the companion beside the executable's real file, then becomes it through execv, so
 * control returns only on failure.
 */
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "platform/hand_over.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::optional<fs::path> companion_program(std::string_view name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  fs::path program = self.parent_path() / fs::path(std::string(name));
  if (!fs::is_regular_file(program, ec)) return std::nullopt;
  return program;
}

std::expected<int, Error> hand_over(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // execv wants writable char pointers; argv points into these strings and `name`, so neither may
  // change or go before the call.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(name.c_str(), argv.data());
  // Reached only when execv failed; errno is read before the message is built.
  return std::unexpected(posix_error(errno).with_context("cannot start " + path_to_text_lossy(program) + ": "));
}

}  // namespace vesk
