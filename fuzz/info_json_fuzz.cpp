// The perch info record's strict reader against the model of its rules:
// the same verdict, and the same value in every field when both accept.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/types/info_json.hpp"
#include "support/check.hpp"
#include "support/record_model.hpp"

namespace vesk::fuzz {
namespace {

bool pid_value(const JsonValue* v, PidValue& out) {
  if (v == nullptr) return false;
  if (const auto n = as_u32(*v)) {
    out.form = PidValue::Number{*n};
    return true;
  }
  if (v->kind != JsonValue::Kind::String) return false;
  out.form = PidValue::Text{v->text};
  return true;
}

bool perch_state(const JsonValue* v, PerchState& out) {
  if (v == nullptr || v->kind != JsonValue::Kind::String) return false;
  for (const auto& [text, state] : {std::pair{"listener", PerchState::Listener}, {"capsule", PerchState::Capsule},
                                    {"live", PerchState::Live}, {"psyche", PerchState::Psyche},
                                    {"spine", PerchState::Spine}, {"touch", PerchState::Touch},
                                    {"working", PerchState::Working}}) {
    if (v->text == text) {
      out = state;
      return true;
    }
  }
  return false;
}

std::optional<InfoJson> model(std::string_view text) {
  const auto root = parse_json(text, strict_json::kMaxDepth);
  if (!root) return std::nullopt;
  const auto f = record_fields(*root,
                               {"vesk_id", "started", "mode", "pid", "session_id", "state", "parent_pid", "parent_id",
                                "agent_id", "cwd", "project_history"},
                               10);
  InfoJson r;
  if (!f || !required_text((*f)[0], r.vesk_id) || !required_text((*f)[1], r.started) ||
      !required_text((*f)[2], r.mode) || !pid_value((*f)[3], r.pid) || !required_text((*f)[4], r.session_id) ||
      !perch_state((*f)[5], r.state) || !nullable_u32((*f)[6], r.parent_pid) ||
      !nullable_text((*f)[7], r.parent_id) || !nullable_text((*f)[8], r.agent_id) || !nullable_text((*f)[9], r.cwd) ||
      !list_of((*f)[10], r.project_history, project_history_entry)) {
    return std::nullopt;
  }
  return r;
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<InfoJson> read = parse_info_json(text);
  const std::optional<InfoJson> expected = fuzz::model(text);
  FUZZ_CHECK(read.has_value() == expected.has_value());
  if (!read) return 0;
  FUZZ_CHECK(read->vesk_id == expected->vesk_id);
  FUZZ_CHECK(read->started == expected->started);
  FUZZ_CHECK(read->mode == expected->mode);
  FUZZ_CHECK(read->pid == expected->pid);
  FUZZ_CHECK(read->session_id == expected->session_id);
  FUZZ_CHECK(read->state == expected->state);
  FUZZ_CHECK(read->parent_pid == expected->parent_pid);
  FUZZ_CHECK(read->parent_id == expected->parent_id);
  FUZZ_CHECK(read->agent_id == expected->agent_id);
  FUZZ_CHECK(read->cwd == expected->cwd);
  FUZZ_CHECK(read->project_history == expected->project_history);
  return 0;
}
