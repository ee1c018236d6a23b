#pragma once
// How long a spool keeps delivered messages: the "retention_days" member of
// <home>/settings.json, a whole number of days, 1 or more.

#include <chrono>
#include <cstdint>

namespace vesk {

inline constexpr std::uint32_t kDefaultRetentionDays = 30;

// The retention that settings.json sets; kDefaultRetentionDays when the file
// or the member is missing, or the member is not such a number.
std::chrono::seconds delivered_retention();

}  // namespace vesk
