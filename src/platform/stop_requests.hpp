#pragma once
// Requests from outside to end a program that runs in the foreground until it
// is told to stop: SIGINT and SIGTERM on POSIX; Ctrl-C, Ctrl-Break and the
// closing of its console on Windows. The program polls for them and winds
// down in its own time instead of dying where it stands.

#include <chrono>
#include <functional>

namespace vesk {

// Installs the handlers (once per process). On POSIX it also ignores SIGPIPE,
// so that writing to an output nobody reads any more is an error to handle,
// not the end of the program.
void catch_stop_requests();

// True once a request has arrived.
bool stop_requested();

// Waits until a request has arrived (true) or `timeout` has passed (false),
// for a thread that must act on it at once rather than at its next poll.
// Needs catch_stop_requests() first; any number of threads may wait.
bool wait_for_stop_request(std::chrono::milliseconds timeout);

// Calls `then` once, on a thread of its own, when a request arrives: for a
// program that waits on something else and must be woken for it. The thread
// is left to the end of the process, so `then` holds what it touches.
void on_stop_request(std::function<void()> then);

// Tells a waiting handler that the program has wound down. Windows ends a
// process as soon as its handler for a closing console returns, so that
// handler waits (a few seconds at most) for this; on POSIX it does nothing.
void stop_completed();

}  // namespace vesk
