#pragma once
// What the spool's writing and reading sides share (internal to the module),
// and the rule of a pending message, which the log's index applies to its copy.

#include <cstdint>
#include <expected>
#include <string_view>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"

namespace vesk::spool_sql {

// A message still pending at the time ?1: not delivered, and a positive time
// to live not yet run out (at exactly ?1 it still counts).
inline constexpr std::string_view kPendingAt =
    "delivered = 0 AND (ttl_seconds <= 0 OR created_at + ttl_seconds >= ?1)";

// The number of messages pending at `now`, on an open spool.
std::expected<std::int64_t, Error> count_pending(sqlite::Connection& db, std::int64_t now);

}  // namespace vesk::spool_sql
