#pragma once
// SQL that the spool's writing and reading sides share (internal to the module).

#include <string_view>

namespace vesk::spool_sql {

// A message still pending at the time ?1: not delivered, and a positive time
// to live not yet run out (at exactly ?1 it still counts).
inline constexpr std::string_view kPendingAt =
    "delivered = 0 AND (ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)";

}  // namespace vesk::spool_sql
