#include "common/veskery/sync_settings.hpp"

#include <array>

#include "base/text/text.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/home.hpp"

namespace vesk {
namespace {

using strict_json::Presence;
using strict_json::Shape;

constexpr std::array<std::pair<SyncState, std::string_view>, 5> kStates{{
    {SyncState::Unset, "unset"},
    {SyncState::Enabled, "enabled"},
    {SyncState::Declined, "declined"},
    {SyncState::RemindLater, "remind-later"},
    {SyncState::Failing, "failing"},
}};

// Every member may be left out; the texts may also be null. In array form the
// elements are the members in this order, as many as given.
Shape sync_shape(SyncSettings& s) {
  return Shape{.members = {strict_json::one_of("state", s.state, sync_state_from_text, Presence::Optional),
                           strict_json::text("remote_url", s.remote_url),
                           strict_json::text("last_prompted_ts", s.last_prompted_ts),
                           strict_json::text("remind_after_ts", s.remind_after_ts),
                           strict_json::text("acked_ts", s.acked_ts),
                           strict_json::u32("consecutive_failures", s.consecutive_failures, Presence::Optional),
                           strict_json::u32("recovered_aborts", s.recovered_aborts, Presence::Optional),
                           strict_json::text("last_failure_ts", s.last_failure_ts),
                           strict_json::text("last_failure_reason", s.last_failure_reason),
                           strict_json::text("next_retry_after_ts", s.next_retry_after_ts)},
               .array_min = 0};
}

// settings.json: an object of which only "sync" is read.
Shape settings_file_shape(SyncSettings& s) {
  return Shape{.members = {strict_json::record("sync", s, sync_shape, Presence::Optional)}};
}

}  // namespace

std::string_view to_text(SyncState state) { return kStates[static_cast<std::size_t>(state)].second; }

std::optional<SyncState> sync_state_from_text(std::string_view text) {
  for (const auto& [state, name] : kStates) {
    if (name == text) return state;
  }
  return std::nullopt;
}

SyncSettings load_sync_settings() {
  const std::optional<std::string> text = read_utf8_file(settings_file());
  if (!text) return {};
  SyncSettings settings;
  // A failed read may have filled part of the record: start again from the default.
  if (!strict_json::read_record(*text, settings_file_shape(settings))) return {};
  return settings;
}

}  // namespace vesk
