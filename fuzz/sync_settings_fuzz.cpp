// settings.json as the sync check loads it, against the model of the sync
// record's rules: every failure gives the default record.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "common/veskery/sync_settings.hpp"
#include "support/check.hpp"
#include "support/record_model.hpp"
#include "support/scratch_home.hpp"

namespace vesk::fuzz {
namespace {

bool sync_state(const JsonValue* v, SyncState& out) {
  if (v == nullptr) return true;
  if (v->kind != JsonValue::Kind::String) return false;
  for (const auto& [text, state] : {std::pair{"unset", SyncState::Unset}, {"enabled", SyncState::Enabled},
                                    {"declined", SyncState::Declined}, {"remind-later", SyncState::RemindLater},
                                    {"failing", SyncState::Failing}}) {
    if (v->text == text) {
      out = state;
      return true;
    }
  }
  return false;
}

std::optional<SyncSettings> sync_record(const JsonValue& value) {
  const auto f = record_fields(value,
                               {"state", "remote_url", "last_prompted_ts", "remind_after_ts", "acked_ts",
                                "consecutive_failures", "recovered_aborts", "last_failure_ts",
                                "last_failure_reason", "next_retry_after_ts"},
                               0);
  SyncSettings s;
  if (!f || !sync_state((*f)[0], s.state) || !nullable_text((*f)[1], s.remote_url) ||
      !nullable_text((*f)[2], s.last_prompted_ts) || !nullable_text((*f)[3], s.remind_after_ts) ||
      !nullable_text((*f)[4], s.acked_ts) || !optional_u32((*f)[5], s.consecutive_failures) ||
      !optional_u32((*f)[6], s.recovered_aborts) || !nullable_text((*f)[7], s.last_failure_ts) ||
      !nullable_text((*f)[8], s.last_failure_reason) || !nullable_text((*f)[9], s.next_retry_after_ts)) {
    return std::nullopt;
  }
  return s;
}

// The file: an object (no array form) of which only "sync" counts.
SyncSettings model(std::string_view text) {
  const auto root = parse_json(text, strict_json::kMaxDepth);
  if (!root || root->kind != JsonValue::Kind::Object) return {};
  const std::vector<const JsonValue*> sync = members_named(*root, "sync");
  if (sync.size() != 1) return {};
  return sync_record(*sync.front()).value_or(SyncSettings{});
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ofstream(fuzz::scratch_home() / "settings.json", std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  const SyncSettings read = load_sync_settings();
  const SyncSettings expected = fuzz::model(text);
  FUZZ_CHECK(read.state == expected.state);
  FUZZ_CHECK(read.remote_url == expected.remote_url);
  FUZZ_CHECK(read.last_prompted_ts == expected.last_prompted_ts);
  FUZZ_CHECK(read.remind_after_ts == expected.remind_after_ts);
  FUZZ_CHECK(read.acked_ts == expected.acked_ts);
  FUZZ_CHECK(read.consecutive_failures == expected.consecutive_failures);
  FUZZ_CHECK(read.recovered_aborts == expected.recovered_aborts);
  FUZZ_CHECK(read.last_failure_ts == expected.last_failure_ts);
  FUZZ_CHECK(read.last_failure_reason == expected.last_failure_reason);
  FUZZ_CHECK(read.next_retry_after_ts == expected.next_retry_after_ts);
  return 0;
}
