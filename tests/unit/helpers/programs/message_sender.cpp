// Senders in processes of their own, for tests of many senders that meet on
// one host: waits until the given moment (milliseconds of the system clock
// since the epoch), then sends <count> messages "<from> <i>" to <target> one
// after another. Exits 1 with the reason on standard error when a send fails
// or does not report "sent".
//   message_sender <target> <from> <count> <start ms>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "vesk/send.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string from = argv[2];
  const long count = std::strtol(argv[3], nullptr, 10);
  const std::chrono::system_clock::time_point start{std::chrono::milliseconds(std::strtoll(argv[4], nullptr, 10))};
  std::this_thread::sleep_until(start);
  for (long i = 0; i < count; ++i) {
    const auto outcome = vesk::send(argv[1], from, from + " " + std::to_string(i));
    if (!outcome || outcome->status != vesk::SendStatus::Sent) {
      std::fprintf(stderr, "message %ld: %s\n", i,
                   outcome ? std::string(vesk::to_text(outcome->status)).c_str() : outcome.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
