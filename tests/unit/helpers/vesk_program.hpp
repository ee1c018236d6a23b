#pragma once
// A fixture that runs the `vesk` program itself, as a child process with its
// standard streams on files of its own, in a temporary home. Works on every
// platform (no shell involved).

#include <optional>
#include <string>
#include <vector>

#include "helpers/child.hpp"
#include "helpers/temp_home.hpp"

namespace vesk::test {

// Output as text with plain line feeds (a Windows program writes CR LF).
std::string lines(std::string text);

class VeskProgram : public TempHome {
 protected:
  struct Run {
    int status = -1;
    std::string out, err;
  };
  struct Started {
    ChildProcess child;
    int n;  // names its files
  };

  // Starts `vesk args...`, its input from `input` when given.
  Started start(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt);
  // Waits for it to end and reads what it printed.
  Run output_of(Started& started);
  // Runs `vesk args...` to its end.
  Run vesk(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt);

 private:
  int runs_ = 0;
};

}  // namespace vesk::test
