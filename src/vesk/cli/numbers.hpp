#pragma once
// The numbers options take, read whole from their text: nothing before or
// after the digits, and nothing out of range.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::cli {

// A whole number from 1 to `max`, in decimal.
std::optional<std::uint64_t> positive_integer(std::string_view text, std::uint64_t max);

// A number of seconds in decimal ("0.5"), as wait_duration takes it.
std::optional<std::chrono::milliseconds> seconds_duration(std::string_view text);

}  // namespace vesk::cli
