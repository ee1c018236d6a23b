#pragma once
// Process liveness and forced termination: the only two places the system
// touches the process table.

#include <cstdint>

namespace vesk {

// True exactly when a process with this id exists and the caller may query it.
// Id 0 is never alive. Never waits, never reads an exit code.
bool process_alive(std::uint32_t pid);

// Forcibly ends the process (exit status 1 on Windows, SIGKILL on POSIX).
// Does nothing when it cannot be opened; the result is not checked.
void terminate_process(std::uint32_t pid);

// The id of the calling process.
std::uint32_t current_process_id();

}  // namespace vesk
