// A stand-in for an agent process in tests: it only sleeps, until it is killed
// or for argv[1] seconds (default ten minutes).

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 600;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
