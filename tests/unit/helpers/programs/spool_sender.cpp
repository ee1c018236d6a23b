// A sender in a process of its own, for tests of senders that meet on one spool:
// waits until the given moment (milliseconds of the system clock since the epoch),
// then enqueues one message. Exits 1 with the error on standard error when that fails.
//   spool_sender <perch dir> <body> <start ms>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/spool/spool.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::chrono::system_clock::time_point start{std::chrono::milliseconds(std::strtoll(argv[3], nullptr, 10))};
  std::this_thread::sleep_until(start);
  if (auto stored = vesk::enqueue(argv[1], "sender", argv[2]); !stored) {
    std::fprintf(stderr, "%s\n", stored.error().message.c_str());
    return 1;
  }
  return 0;
}
