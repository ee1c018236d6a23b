#pragma once
// Runs the `vesk` program as a user would, with the test's environment, and
// captures what it prints. POSIX only: it goes through the shell.

#include <string>

namespace vesk::test {

struct VeskRun {
  int status = -1;  // the exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

// `arguments` are appended to the command line unquoted.
VeskRun run_vesk(const std::string& arguments);

}  // namespace vesk::test
