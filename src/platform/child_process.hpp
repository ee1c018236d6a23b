#pragma once
// Child processes without a shell: a program found on the search path, an
// argument list handed over unchanged, standard input from given bytes or the
// null device, standard output and error captured concurrently. The child and
// everything it starts can be ended together (a process group on POSIX, a job
// object on Windows), so helpers it spawned cannot keep the pipes open.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vesk {

struct ChildSpec {
  std::string program;               // a name looked up on the search path, or a path
  std::vector<std::string> args;     // UTF-8, each arrives as one argument
  std::optional<std::string> input;  // written whole to stdin, then closed; absent: null device
  bool capture_stderr = true;        // false: stderr goes to the null device
};

struct ChildOutput {
  std::string out;
  std::string err;    // empty when stderr was not captured
  int exit_code = 0;  // the exit status; on POSIX 128 + signal for a killed child
  bool success() const { return exit_code == 0; }
};

class Child {
 public:
  // Starts the program. Fails when it cannot be found or executed, or when its
  // pipes cannot be made; the error describes why.
  static std::expected<Child, Error> start(const ChildSpec& request);

  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  // A child whose end was not collected is ended with everything it started.
  ~Child();

  std::uint32_t pid() const { return pid_; }

  // Forcibly ends the child and everything it started. Safe to call from
  // another thread while collect() runs, and after the child has ended (the
  // child's id stays reserved until this object is destroyed).
  void kill_tree() const;

  // Writes the input, reads stdout and stderr to their ends at the same time,
  // and waits for the child to end. Call at most once. Fails only when the
  // pipes or the wait fail.
  std::expected<ChildOutput, Error> collect();

 private:
  struct State;  // pipe ends, process and job handles: defined per platform
  Child(std::unique_ptr<State> state, std::uint32_t pid);
  std::unique_ptr<State> state_;  // null once moved from
  std::uint32_t pid_ = 0;
};

// Starts the program and collects its end: start() and collect() in one.
// No time limit.
std::expected<ChildOutput, Error> run_child(const ChildSpec& request);

}  // namespace vesk
