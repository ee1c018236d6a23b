#include "common/types/info_json.hpp"

#include <array>
#include <utility>

namespace vesk {
namespace {

using strict_json::Member;
using strict_json::Presence;
using strict_json::Shape;

struct StateName {
  PerchState state;
  std::string_view text;
  std::string_view display;
};

constexpr std::array<StateName, 7> kStates{{
    {PerchState::Listener, "listener", "Listener"},
    {PerchState::Capsule, "capsule", "Capsule"},
    {PerchState::Live, "live", "Live"},
    {PerchState::Psyche, "psyche", "Psyche"},
    {PerchState::Spine, "spine", "Spine"},
    {PerchState::Touch, "touch", "Touch"},
    {PerchState::Working, "working", "Working"},
}};

const StateName& name_of(PerchState state) { return kStates[static_cast<std::size_t>(state)]; }

// "pid": Number when the value is an integer in range, Text when it is a string.
Member pid_member(PidValue& out) {
  return Member{.name = "pid",
                .presence = Presence::Required,
                .text = [&out](std::string&& s) {
                  out.form = PidValue::Text{std::move(s)};
                  return true;
                },
                .range = strict_json::kU32Range,
                .integer = [&out](std::int64_t v) {
                  out.form = PidValue::Number{static_cast<std::uint32_t>(v)};
                }};
}

Shape info_shape(InfoJson& info) {
  return Shape{.members = {strict_json::text("vesk_id", info.vesk_id),
                           strict_json::text("started", info.started),
                           strict_json::text("mode", info.mode),
                           pid_member(info.pid),
                           strict_json::text("session_id", info.session_id),
                           strict_json::one_of("state", info.state, perch_state_from_text),
                           strict_json::u32("parent_pid", info.parent_pid),
                           strict_json::text("parent_id", info.parent_id),
                           strict_json::text("agent_id", info.agent_id),
                           strict_json::text("cwd", info.cwd),
                           strict_json::list_of("project_history", info.project_history,
                                                project_history_entry_shape)},
               .array_min = 10};
}

}  // namespace

std::optional<std::uint32_t> PidValue::number() const {
  if (const auto* n = std::get_if<Number>(&form)) return n->pid;
  return std::nullopt;
}

std::string_view to_text(PerchState state) { return name_of(state).text; }

std::string_view display_name(PerchState state) { return name_of(state).display; }

std::optional<PerchState> perch_state_from_text(std::string_view text) {
  for (const StateName& s : kStates) {
    if (s.text == text) return s.state;
  }
  return std::nullopt;
}

Shape project_history_entry_shape(ProjectHistoryEntry& entry) {
  return Shape{.members = {strict_json::text("name", entry.name),
                           strict_json::text("branch", entry.branch),
                           strict_json::text("first_seen", entry.first_seen),
                           strict_json::text("last_seen", entry.last_seen)},
               .array_min = 4};
}

std::optional<InfoJson> parse_info_json(std::string_view text) {
  InfoJson info;
  if (!strict_json::read_record(text, info_shape(info))) return std::nullopt;
  return info;
}

InfoPids parse_info_pids(std::string_view text) {
  const std::optional<strict_json::LenientValue> value = strict_json::LenientValue::parse(text);
  if (!value) return {};
  const auto u32_member = [&value](std::string_view name) -> std::optional<std::uint32_t> {
    const std::optional<strict_json::LenientValue> member = value->member(name);
    return member ? member->as_u32() : std::nullopt;
  };
  return InfoPids{.pid = u32_member("pid"), .parent_pid = u32_member("parent_pid")};
}

}  // namespace vesk
