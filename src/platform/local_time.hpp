#pragma once
// Times shown to a person, in the machine's local time zone.

#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

// `unix_seconds` (since 1970-01-01 00:00:00 UTC) as local "YYYY-MM-DD HH:MM:SS",
// or nullopt when the system cannot convert it.
std::optional<std::string> local_time_text(std::int64_t unix_seconds);

}  // namespace vesk
