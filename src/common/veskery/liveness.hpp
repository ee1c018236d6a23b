#pragma once
// When a perch is up. Each command that asks has its own rule, and the rules
// differ on purpose; they stand here side by side as pure functions of what
// the caller read:
//  - ready: whether the perch's ready marker was found (how each caller looks
//    for it is below);
//  - the pids of its info.json: the lenient ones (InfoPids: absent for a
//    missing or non-JSON file, a missing member, a pid written as text or out
//    of range), or the strict record's PidValue (absent: no valid record);
//  - alive: the answer of process liveness (process_alive) for a pid, asked
//    only for the pids a rule needs, in the order it names them.
//
// What each rule answers (ready present unless said; "parent" is parent_pid):
//
// | what was read                            | send, list | stale check | perch_is_live | duplicate |
// |------------------------------------------|------------|-------------|---------------|-----------|
// | no ready marker, pid runs                | down       | down        | down          | up        |
// | no info.json, or it is not JSON          | up         | down        | down          | down      |
// | JSON without "pid", parent runs          | up         | up          | down          | down      |
// | pid written as text, no parent           | up         | down        | up            | up        |
// | pid runs, valid record                   | up         | up          | up            | up        |
// | pid runs, record otherwise invalid       | up         | up          | down          | up        |
// | pid ended, parent runs                   | up         | up          | down          | down      |
// | pid ended, no parent or parent ended     | down       | down        | down          | down      |

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/types/info_json.hpp"

namespace vesk {

using ProcessAlive = std::function<bool(std::uint32_t)>;

// send: a ready target is live unless it names a pid that has ended and no
// running parent; a ready marker without a usable pid counts on its own.
bool send_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive);

// list (online or not): exactly the send rule.
bool list_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive);

// The doctor's stale perch check (active, as opposed to stale): a ready
// perch whose pid or parent pid runs. Unlike send and list, a missing or
// unusable pid counts as a process that does not run, so a ready marker alone
// is stale.
bool stale_check_rule(bool ready, const InfoPids& pids, const ProcessAlive& alive);

// perch_is_live (the doctor's offline, orphan and duplicate checks): a ready
// perch with a valid record whose pid runs, or whose pid is text (which
// cannot be checked and is taken at its word). The parent pid plays no part,
// and a file that is no valid record is never live.
bool perch_is_live_rule(bool ready, const std::optional<PidValue>& record_pid, const ProcessAlive& alive);

// The doctor's duplicate check, before removing a flat copy: live by
// perch_is_live_rule, or its lenient pid still runs even without a ready
// marker (an agent between markers owns its spool and inbox all the same).
bool duplicate_in_use_rule(bool ready, const std::optional<PidValue>& record_pid, const InfoPids& pids,
                           const ProcessAlive& alive);

// ---- How the callers find the ready marker ----

// Send, list and perch_is_live: something exists at `dir`/ready, links
// followed (a dangling link is no marker).
bool ready_marker_present(const std::filesystem::path& dir);
// The stale check: any entry named ready, a dangling link included (it is
// the entry that the check's repair removes).
bool ready_entry_present(const std::filesystem::path& dir);

// ---- perch_is_live on the disk ----

// perch_is_live_rule of `dir`: its ready marker, then (only when present) its
// info.json, read strictly.
bool perch_is_live(const std::filesystem::path& dir);
// perch_is_live of the flat directory of `id`; false for an unsafe id.
bool perch_id_is_live(std::string_view id);

}  // namespace vesk
