#pragma once
// Presence across machines: each relay puts its machine's perches into the
// engine's key-value bucket (one value per machine, refreshed at least every
// kPresenceRefresh), and mirrors the other machines' values into
// <home>/relay/presence.json, so that `send` and `list` learn about remote
// perches without touching the network. The engine stamps each put; a
// machine whose latest stamp is older than kPresenceStaleAfter is stale: its
// perches are still shown, but nothing is concluded from them.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/relay/remote_address.hpp"

namespace vesk {

inline constexpr std::chrono::seconds kPresenceRefresh{30};
inline constexpr std::chrono::seconds kPresenceStaleAfter{3 * kPresenceRefresh};

// One machine's value in the bucket, with the engine's time of its put.
struct MachinePresence {
  std::string machine;
  std::vector<PerchInfo> perches;
  std::int64_t heartbeat = 0;  // seconds since the epoch; not part of the value
};

// The bucket's key for `machine`: letters, digits, '-' and '_' as they are,
// every other byte as "=XX" (the engine's keys allow only a few characters).
std::string presence_key(std::string_view machine);

// The value: {"machine":...,"perches":[{"id","state","online","is_live","pending"}]},
// with online and is_live as 0 or 1.
std::string to_json(const MachinePresence& presence);
// Reads a value strictly; the machine must be a subject token, each id able
// to name a perch. The heartbeat is left at 0 for the caller to set.
std::expected<MachinePresence, Error> parse_presence(std::string_view bytes);

// The mirror: one small file holding every other machine's latest value
// with its heartbeat, {"machines":[{"machine","heartbeat","perches"}]}, in
// the order of the machines' names, each one's perches in the order of
// their ids. Only the relay writes it, and it replaces the file whole, so
// that a reader sees one state or the next; a reader takes it in one read,
// with no database to open (a send looks at it before each message).

// Every machine the mirror holds, by name; none when there is no mirror.
// Creates no mirror where there is none.
std::expected<std::vector<MachinePresence>, Error> mirrored_presence();

// Replaces the mirror with `machines`, as one file (the relay directory is
// created, private, when missing).
std::expected<void, Error> write_presence_mirror(std::vector<MachinePresence> machines);

bool is_stale(const MachinePresence& presence, std::int64_t now_seconds);

enum class RemotePerch { Unknown, Present, Absent };
// What the mirror says of `address`: Absent only when its machine's heartbeat
// is fresh and its perches lack the id; Unknown for a machine not mirrored or
// stale, or without a mirror (any failure to read it counts as Unknown).
RemotePerch remote_perch(const RemoteAddress& address);

}  // namespace vesk
