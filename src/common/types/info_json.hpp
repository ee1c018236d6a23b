#pragma once
// The perch info record (`info.json` of a perch directory), written by the
// perch's agent. parse_info_json() reads its text strictly; parse_info_pids()
// picks the process ids out of it without validating the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/types/strict_json.hpp"

namespace vesk {

// A process id written either as a JSON integer from 0 to 4294967295 (Number)
// or as any JSON string (Text). Number is tried first; a string holding digits
// is still Text.
struct PidValue {
  struct Number {
    std::uint32_t pid = 0;
    bool operator==(const Number&) const = default;
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  std::variant<Number, Text> form{Number{}};

  // The id when the pid is in its Number form.
  std::optional<std::uint32_t> number() const;
  bool operator==(const PidValue&) const = default;
};

enum class PerchState { Listener, Capsule, Live, Psyche, Spine, Touch, Working };

// The JSON text: the lower-case name ("listener" ... "working").
std::string_view to_text(PerchState state);
// The name with an initial capital ("Listener" ... "Working").
std::string_view display_name(PerchState state);
// The state whose JSON text is exactly `text` (case-sensitive).
std::optional<PerchState> perch_state_from_text(std::string_view text);

// One project (and branch) an agent worked in; also an element of the
// tracked agent record's history.
struct ProjectHistoryEntry {
  std::string name;
  std::string branch;
  std::string first_seen;
  std::string last_seen;
  bool operator==(const ProjectHistoryEntry&) const = default;
};

struct InfoJson {
  std::string vesk_id;
  std::string started;
  std::string mode;
  PidValue pid;
  std::string session_id;
  PerchState state = PerchState::Listener;
  std::optional<std::uint32_t> parent_pid;  // absent or null: none
  std::optional<std::string> parent_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> cwd;
  std::vector<ProjectHistoryEntry> project_history;  // left out: empty; null is invalid
};

// The strict reading of a ProjectHistoryEntry (all four members required; in
// array form all four elements), for the records that hold a list of them.
strict_json::Shape project_history_entry_shape(ProjectHistoryEntry& entry);

// The record in `text`, or nullopt when the text is not a valid record. An
// array is accepted in place of the object: the first ten members' values in
// order, then optionally project_history.
std::optional<InfoJson> parse_info_json(std::string_view text);

// The process ids of an info.json text read leniently: "pid" and
// "parent_pid" of its top-level object, each when it is an integer from 0 to
// 4294967295 (a string, a negative number, a fraction or a wider number is no
// pid). Nothing else in the text is validated, so a text that parse_info_json
// refuses may still give its pids.
struct InfoPids {
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> parent_pid;
  bool operator==(const InfoPids&) const = default;
};
InfoPids parse_info_pids(std::string_view text);

}  // namespace vesk
