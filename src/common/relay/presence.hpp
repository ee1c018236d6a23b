#pragma once
// Presence across machines: each relay puts its machine's perches into the
// engine's key-value bucket (one value per machine, refreshed at least every
// kPresenceRefresh), and mirrors the other machines' values into
// <home>/relay/presence/, so that `send` and `list` learn about remote
// perches without touching the network. The engine stamps each put; a
// machine whose latest stamp is older than kPresenceStaleAfter is stale: its
// perches are still shown, but nothing is concluded from them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"
#include "common/relay/machine_lease.hpp"
#include "common/relay/remote_address.hpp"

namespace vesk {

inline constexpr std::chrono::seconds kPresenceRefresh{30};
inline constexpr std::chrono::seconds kPresenceStaleAfter{3 * kPresenceRefresh};

// The bucket's key for `machine`: letters, digits, '-' and '_' as they are,
// every other byte as "=XX" (the engine's keys allow only a few characters).
std::string presence_key(std::string_view machine);

// The machine whose key `key` is; nullopt when no machine's key is that.
std::optional<std::string> presence_machine(std::string_view key);

// Leaves in `presence` the leases taken first whose value, to_json, is at
// most `limit` bytes (the engine refuses a larger one, and with it the
// perches); the count left out. Leases taken first stay: the other
// machines already keep off them.
std::size_t keep_leases_within(MachinePresence& presence, std::size_t limit);

// Reads a value (its writer is to_json(MachinePresence)) strictly; the machine must be a subject token, each id able
// to name a perch. The heartbeat is left at 0 for the caller to set.
std::expected<MachinePresence, Error> parse_presence(std::string_view bytes);

// The mirror: a directory, <home>/relay/presence/, with one file per other
// machine holding its latest value exactly as the bucket holds it; the
// file's modification time is the engine's time of that machine's latest
// put (its heartbeat), so that a put that only refreshes changes no byte of
// it. Only the relay writes it, a file at a time and each replaced whole, so
// that a reader sees one value or the next; a send reads only the file of
// the machine it sends to, with no database to open.

std::filesystem::path presence_mirror_directory();

// Every machine the mirror holds, in the order of their names, each one's
// perches in the order of their ids; none when there is no mirror. Creates
// nothing. With `holding`, only the machines whose value holds that text
// (a first commit's id): the others are not parsed.
std::expected<std::vector<MachinePresence>, Error> mirrored_presence(std::string_view holding = {});
// The one machine named `machine`; nullopt when it is not mirrored.
std::expected<std::optional<MachinePresence>, Error> mirrored_machine(std::string_view machine);
// The bytes of the file of `machine`; nullopt when it has none.
std::optional<std::string> mirrored_value(std::string_view machine);

// Writes `value` (a value as the bucket holds it, already checked) as the
// file of `machine`, with `heartbeat` as its time (the relay directory is
// created, private, when missing).
std::expected<void, Error> write_mirrored_machine(std::string_view machine, std::string_view value,
                                                  std::int64_t heartbeat);
// Sets the heartbeat of the file of `machine`, which must be there.
std::expected<void, Error> touch_mirrored_machine(std::string_view machine, std::int64_t heartbeat);
// Removes the file of `machine`; none there is no error.
std::expected<void, Error> remove_mirrored_machine(std::string_view machine);
// Replaces the whole mirror with `machines`.
std::expected<void, Error> write_presence_mirror(const std::vector<MachinePresence>& machines);

bool is_stale(const MachinePresence& presence, std::int64_t now_seconds);

enum class RemotePerch { Unknown, Present, Absent };
// What the mirror says of `address`: Absent only when its machine's heartbeat
// is fresh and its perches lack the id; Unknown for a machine not mirrored or
// stale, or without a mirror (any failure to read it counts as Unknown).
RemotePerch remote_perch(const RemoteAddress& address);

}  // namespace vesk
