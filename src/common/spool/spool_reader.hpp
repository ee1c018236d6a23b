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
#include <string>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

// Which pending messages a reader wants: all of them, or only those from one
// sender that were stored after the message `after_id` (row ids grow as
// messages arrive, so "after" is "arrived later").
struct MessageFilter {
  std::optional<std::string> from;
  std::int64_t after_id = 0;
};

// The pending messages (not delivered, time to live not run out) that pass
// `filter`, oldest first (by created_at, then id), at most `limit` of them.
// Changes nothing.
std::expected<std::vector<InboxMessage>, Error> read_pending(const std::filesystem::path& dir,
                                                             std::optional<std::int64_t> limit = std::nullopt,
                                                             const MessageFilter& filter = {});

// The id of the newest message in the spool (0 when it has none, and then
// a missing spool is not created): what arrives from now on has a greater id.
std::expected<std::int64_t, Error> newest_message_id(const std::filesystem::path& dir);

struct TakenMessages {
  std::vector<InboxMessage> messages;  // oldest first
  std::int64_t still_pending = 0;      // what a limit (or a sender meanwhile) left behind
};

// As read_pending, but marks the messages delivered and returns only those
// this call marked: one conditional update selects and marks them, so however
// many readers take at once, each message goes to exactly one of them. Then,
// on the same connection, counts the messages still pending and deletes the
// delivered ones queued longer ago than delivered_retention() (a failure of that
// clean-up is left to the next reader: the messages are taken by then).
std::expected<TakenMessages, Error> take_pending(const std::filesystem::path& dir,
                                                 std::optional<std::int64_t> limit = std::nullopt,
                                                 const MessageFilter& filter = {});

}  // namespace vesk
