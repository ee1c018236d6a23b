// The tracked agent record's strict reader against the model of its rules.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/types/tracked_agent.hpp"
#include "support/check.hpp"
#include "support/record_model.hpp"

namespace vesk::fuzz {
namespace {

bool machine_entry(const JsonValue& value, MachineHistoryEntry& out) {
  const auto f = record_fields(value, {"name", "first_seen", "last_seen"}, 3);
  return f && required_text((*f)[0], out.name) && required_text((*f)[1], out.first_seen) &&
         required_text((*f)[2], out.last_seen);
}

std::optional<TrackedAgentInfo> model(std::string_view text) {
  const auto root = parse_json(text, strict_json::kMaxDepth);
  if (!root) return std::nullopt;
  const auto f = record_fields(*root,
                               {"agent_id", "last_started", "last_machine_name", "last_project_name",
                                "machine_history", "project_history"},
                               4);
  TrackedAgentInfo r;
  if (!f || !required_text((*f)[0], r.agent_id) || !required_text((*f)[1], r.last_started) ||
      !required_text((*f)[2], r.last_machine_name) || !nullable_text((*f)[3], r.last_project_name) ||
      !list_of((*f)[4], r.machine_history, machine_entry) ||
      !list_of((*f)[5], r.project_history, project_history_entry)) {
    return std::nullopt;
  }
  return r;
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<TrackedAgentInfo> read = parse_tracked_agent_info(text);
  const std::optional<TrackedAgentInfo> expected = fuzz::model(text);
  FUZZ_CHECK(read.has_value() == expected.has_value());
  if (!read) return 0;
  FUZZ_CHECK(read->agent_id == expected->agent_id);
  FUZZ_CHECK(read->last_started == expected->last_started);
  FUZZ_CHECK(read->last_machine_name == expected->last_machine_name);
  FUZZ_CHECK(read->last_project_name == expected->last_project_name);
  FUZZ_CHECK(read->machine_history == expected->machine_history);
  FUZZ_CHECK(read->project_history == expected->project_history);
  return 0;
}
