#pragma once
// The cross-machine sync settings: the "sync" member of <home>/settings.json,
// written by the sync set-up and the sync engine, only read here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

enum class SyncState { Unset, Enabled, Declined, RemindLater, Failing };

// "unset", "enabled", "declined", "remind-later", "failing".
std::string_view to_text(SyncState state);
std::optional<SyncState> sync_state_from_text(std::string_view text);

// Timestamps are RFC 3339 texts in UTC with whole seconds and "Z", the form
// of now_rfc3339() (base/time.hpp); they are ordered by comparing their texts.
struct SyncSettings {
  SyncState state = SyncState::Unset;
  std::optional<std::string> remote_url;
  std::optional<std::string> last_prompted_ts;
  std::optional<std::string> remind_after_ts;
  std::optional<std::string> acked_ts;          // the last successful sync
  std::uint32_t consecutive_failures = 0;
  std::uint32_t recovered_aborts = 0;           // stale rebase states recovered since the last enable
  std::optional<std::string> last_failure_ts;
  std::optional<std::string> last_failure_reason;  // "remote-404", "user-disabled", or any text
  std::optional<std::string> next_retry_after_ts;  // back-off: no attempt before this time
};

// The settings, read strictly (an array of the members' values in order is
// accepted in place of the object). Every failure to read them, from a missing
// file to one bad member, gives the default record: state unset, nothing else.
SyncSettings load_sync_settings();

}  // namespace vesk
