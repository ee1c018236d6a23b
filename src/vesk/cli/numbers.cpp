#include "vesk/cli/numbers.hpp"

#include <charconv>

#include "base/time.hpp"

namespace vesk::cli {

std::optional<std::uint64_t> positive_integer(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value == 0 || value > max) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> seconds_duration(std::string_view text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return wait_duration(seconds);
}

}  // namespace vesk::cli
