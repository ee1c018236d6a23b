#include "base/time.hpp"

#include <ctime>

namespace vesk {

// The local calendar time of `time`, or false when there is none (local_time_*.cpp).
bool local_calendar_time(std::time_t time, std::tm& out);

std::optional<std::string> local_time_text(std::int64_t unix_seconds) {
  const auto time = static_cast<std::time_t>(unix_seconds);
  if (static_cast<std::int64_t>(time) != unix_seconds) return std::nullopt;
  std::tm calendar{};
  if (!local_calendar_time(time, calendar)) return std::nullopt;
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &calendar);
  if (length == 0) return std::nullopt;
  return std::string(text, length);
}

}  // namespace vesk
