#include "common/types/tracked_agent.hpp"

namespace vesk {
namespace {

using strict_json::Shape;

Shape machine_entry_shape(MachineHistoryEntry& entry) {
  return Shape{.members = {strict_json::text("name", entry.name),
                           strict_json::text("first_seen", entry.first_seen),
                           strict_json::text("last_seen", entry.last_seen)},
               .array_min = 3};
}

Shape tracked_agent_shape(TrackedAgentInfo& info) {
  return Shape{.members = {strict_json::text("agent_id", info.agent_id),
                           strict_json::text("last_started", info.last_started),
                           strict_json::text("last_machine_name", info.last_machine_name),
                           strict_json::text("last_project_name", info.last_project_name),
                           strict_json::list_of("machine_history", info.machine_history,
                                                machine_entry_shape),
                           strict_json::list_of("project_history", info.project_history,
                                                project_history_entry_shape)},
               .array_min = 4};
}

}  // namespace

std::optional<TrackedAgentInfo> parse_tracked_agent_info(std::string_view text) {
  TrackedAgentInfo info;
  if (!strict_json::read_record(text, tracked_agent_shape(info))) return std::nullopt;
  return info;
}

}  // namespace vesk
