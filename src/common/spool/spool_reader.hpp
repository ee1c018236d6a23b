#pragma once
// The reading side of a perch's spool: its pending messages, looked at or
// taken out. Each operation opens its own connection, as the writers do, and
// so creates the directory and the spool when missing: a reader that must not
// create a perch checks that its directory exists first.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

// Delivered messages are kept this long after they were queued, then pruned.
inline constexpr std::chrono::seconds kDeliveredKept{7 * 24 * 60 * 60};

// The pending messages (not delivered, time to live not run out), oldest
// first (by created_at, then id), at most `limit` of them. Changes nothing.
std::expected<std::vector<InboxMessage>, Error> read_pending(const std::filesystem::path& dir,
                                                             std::optional<std::int64_t> limit = std::nullopt);

// As read_pending, but marks the messages delivered and returns only those
// this call marked. One conditional update selects and marks them, so however
// many readers claim at once, each message goes to exactly one of them.
std::expected<std::vector<InboxMessage>, Error> claim_pending(const std::filesystem::path& dir,
                                                              std::optional<std::int64_t> limit = std::nullopt);

// Deletes the delivered messages queued more than kDeliveredKept before `now`
// (seconds since the epoch); answers how many.
std::expected<std::int64_t, Error> prune_delivered(const std::filesystem::path& dir, std::int64_t now);

}  // namespace vesk
