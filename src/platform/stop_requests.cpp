#include <thread>
#include <utility>

#include "platform/stop_requests.hpp"

namespace vesk {

void on_stop_request(std::function<void()> then) {
  std::thread([then = std::move(then)] {
    while (!wait_for_stop_request(std::chrono::hours(1))) {
    }
    then();
  }).detach();
}

}  // namespace vesk
