#pragma once
// The tracked agent record: one per agent that has ever run, kept as info.json
// in the agent's directory of the tracked repository. Read strictly; the
// histories are validated even where nobody uses them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types/info_json.hpp"

namespace vesk {

// One machine an agent has been seen on.
struct MachineHistoryEntry {
  std::string name;
  std::string first_seen;
  std::string last_seen;
  bool operator==(const MachineHistoryEntry&) const = default;
};

struct TrackedAgentInfo {
  std::string agent_id;
  std::string last_started;
  std::string last_machine_name;
  std::optional<std::string> last_project_name;        // absent or null: none
  std::vector<MachineHistoryEntry> machine_history;    // left out: empty; null is invalid
  std::vector<ProjectHistoryEntry> project_history;    // left out: empty; null is invalid
};

// The record in `text`, or nullopt when it is not valid (one invalid history
// entry invalidates the whole record). An array is accepted in place of the
// object (first four members required) and of each entry (all members).
std::optional<TrackedAgentInfo> parse_tracked_agent_info(std::string_view text);

}  // namespace vesk
