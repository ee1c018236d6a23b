#pragma once
// The stop command: ends one perch or every perch. Stopping terminates the
// process named by the pid of the perch's info.json, then settles its
// directory: a perch in the working state, or one without a valid info
// record, loses its whole directory; any other keeps it (with info.json and
// its spool) and loses only its markers. The session cache is kept in step.
// A pid that cannot be the perch's is left running: this process, its
// parent, process 1, and a process that started after the record's `started`
// (allowing a few seconds), where both times are known.

#include <expected>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

// stop_all() when `all` is set (an id is then ignored), else stop_one(id);
// with neither, the error "stop requires an ID or --all" and nothing is touched.
std::expected<StopOutcome, Error> stop(std::optional<std::string_view> id, bool all);

// Stops the flat perch of `id` (a nested one is not looked at): terminates its
// pid, writes `poison`, forgets its session-cache lines and settles it. Reports
// the id in mode Single whether or not such a perch existed. An id that cannot
// name a perch directory is reported too, but nothing is terminated, written
// or removed for it.
StopOutcome stop_one(std::string_view id);

// Terminates the pid of every perch directory, flat and nested, twice with a
// 500 ms pause between the passes; deletes the session cache; then settles
// every perch directory, reporting each one's name in mode All in the order
// handled (a nested child after its parent, even when the parent's removal
// took it along). A perch directory that is a link is settled by removing the
// link, and nothing is written or removed through a link.
StopOutcome stop_all();

// A stop as a face asks for it.
struct StopRequest {
  std::optional<std::string> id{};
  bool all = false;
};

// A perch that stop removed while its spool still held unread messages.
struct RemovedUnread {
  std::string name;  // its directory's name
  std::int64_t count = 0;
};

struct StopReport {
  StopOutcome outcome;
  std::vector<RemovedUnread> removed_unread;
  // For one id: whether its flat directory existed (a stop of none is
  // reported all the same, and is a failure of the command).
  bool found = true;
  // When not found: the perch of that id nested in another, which only
  // `stop --all` (or its parent's removal) stops.
  std::optional<std::string> nested_under{};
};

// Checks the request (usage errors: an id and --all both, an id that cannot
// name a perch, neither) before anything is touched, counts the unread
// messages of what it is about to settle (no spool is created for a count),
// then stops as stop() does.
std::expected<StopReport, Error> stop_perches(const StopRequest& request);

}  // namespace vesk
