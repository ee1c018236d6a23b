#pragma once
// Runs the `vesk` program as a user would: a real child process with the
// test's environment (set what it should see with an EnvScope), its standard
// streams on files of its own.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helpers/child.hpp"

namespace vesk::test {

struct VeskRun {
  int status = -1;  // the exit status
  std::string out;  // standard output
  std::string err;  // standard error
};

// One run of `vesk` that goes on while the test does other things, such as
// starting more of them.
class VeskProcess {
 public:
  // Starts `vesk args...` (no shell; the arguments arrive unchanged) with
  // `input` as its standard input, or the null device without one.
  static VeskProcess start(const std::vector<std::string>& args, const std::optional<std::string>& input);
  // The same with another copy of the program.
  static VeskProcess start(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::optional<std::string>& input);
  VeskProcess(VeskProcess&& other) noexcept;
  VeskProcess& operator=(VeskProcess&&) = delete;
  ~VeskProcess();

  // Waits for the program to end. Its output comes with plain line feeds
  // (a Windows program writes CR LF).
  VeskRun finish();

 private:
  VeskProcess(std::filesystem::path io, ChildProcess child) : io_(std::move(io)), child_(std::move(child)) {}
  std::filesystem::path io_;  // the directory of the stream files
  ChildProcess child_;
};

// Runs `vesk args...` to its end.
VeskRun run_vesk(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt);
// Runs the copy of vesk at `program` to its end.
VeskRun run_vesk_at(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace vesk::test
