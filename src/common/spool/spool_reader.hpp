#pragma once
// The reading side of a perch's spool: its pending messages, looked at or
// taken out. Each operation opens its own connection, as the writers do, and
// so creates the directory and the spool when missing: a reader that must not
// create a perch checks that its directory exists first.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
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

// How much one read may give, counted from the oldest pending message on:
// at most `count` messages, and only as many as fit in `bytes`, each
// message counted as its body and its sender plus kMessageFrameBytes. The
// oldest is always given, whatever its size.
struct ReadBounds {
  std::optional<std::int64_t> count;  // positive
  std::optional<std::int64_t> bytes;  // positive
};

// What a message costs a reader's budget beyond its body and sender: about
// what its record's members take around them.
inline constexpr std::int64_t kMessageFrameBytes = 64;

// What a message of `body` and `from` bytes costs a reader's budget.
inline constexpr std::int64_t budget_bytes_of(std::size_t body, std::size_t from) {
  return static_cast<std::int64_t>(body + from) + kMessageFrameBytes;
}

// Messages that a reader was given, and how many others were pending then
// (left behind by the bounds, or stored meanwhile).
struct PendingMessages {
  std::vector<InboxMessage> messages;  // oldest first
  std::int64_t others_pending = 0;
};

// The pending messages (not delivered, time to live not run out) that pass
// `filter`, oldest first (by created_at, then id), within `bounds`.
// Changes nothing.
std::expected<PendingMessages, Error> read_pending(const std::filesystem::path& dir, const ReadBounds& bounds = {},
                                                   const MessageFilter& filter = {});

// The message `id` of the spool, delivered or not; nullopt when the spool
// holds none by that id (or none at all: a missing spool is not created).
std::expected<std::optional<InboxMessage>, Error> message_by_id(const std::filesystem::path& dir, std::int64_t id);

// The newest pending message (the last to arrive), alone, and how many
// others are pending; none when the spool holds no pending message (a
// missing spool is not created).
std::expected<PendingMessages, Error> newest_pending(const std::filesystem::path& dir);

// The id of the newest message in the spool (0 when it has none, and then
// a missing spool is not created): what arrives from now on has a greater id.
std::expected<std::int64_t, Error> newest_message_id(const std::filesystem::path& dir);

// As read_pending, but marks the messages delivered and returns only those
// this call marked: one conditional update selects and marks them, so however
// many readers take at once, each message goes to exactly one of them. Then,
// on the same connection, counts the messages still pending. Before taking,
// deletes the delivered ones queued longer ago than delivered_retention(), so
// that what this call takes stays in the spool for a put_back (a failure of
// that clean-up is left to the next reader).
std::expected<PendingMessages, Error> take_pending(const std::filesystem::path& dir, const ReadBounds& bounds = {},
                                                   const MessageFilter& filter = {});

// Makes `messages`, taken by take_pending, pending again, in their places in
// the order (their ids and times are theirs still): for a taker that could
// not hand them on. A message no longer in the spool is stored again as it
// was given.
std::expected<void, Error> put_back(const std::filesystem::path& dir, std::span<const InboxMessage> messages);

}  // namespace vesk
