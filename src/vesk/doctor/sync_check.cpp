// The sync check: whether cross-machine sync of the tracked branches is set
// up, how it is faring, and which branches a failing or backing-off sync holds.

#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/veskery/names.hpp"
#include "common/veskery/sync_settings.hpp"
#include "common/veskery/tracked_layout.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// ---- Names and details, exactly as users see them ----
constexpr std::string_view kSyncName = "sync";
constexpr std::string_view kUnset = "not configured — run /psyche-sync-setup to enable cross-machine sync";
constexpr std::string_view kEnabled = "enabled; remote={remote}";
constexpr std::string_view kDeclined = "declined — user opted out (re-run /psyche-sync-setup to override)";
constexpr std::string_view kRemindLater = "remind-later; next prompt after {when}";
constexpr std::string_view kRemote404 =
    "FAILING (remote-404 — repo gone or never created); run /psyche-sync-setup to re-create remote";
constexpr std::string_view kUserDisabled = "disabled by user (re-run /psyche-sync-setup without --disable to re-enable)";
constexpr std::string_view kFailing = "FAILING ({reason}); re-run /psyche-sync-setup if persistent";
constexpr std::string_view kUnknownReason = "(unknown)";
constexpr std::string_view kUnsetTime = "(unset)";
constexpr std::string_view kNone = "-";

constexpr std::string_view kRecoveredName = "sync:recovered-aborts";
constexpr std::string_view kRecovered =
    "{n} stale rebase state(s) auto-recovered since last enable — persistent breakage may indicate "
    "disk/permissions issue";

constexpr std::string_view kBranchesName = "sync:branches";
constexpr std::string_view kBranchesClean = "all branches clean";
constexpr std::string_view kBranchName = "sync:{kind}:{label}";
constexpr std::string_view kBranch = "last-ok={ok} last-err={err} retry-after={retry}";

// The two failure reasons the set-up and the sync engine write that mean more
// than a passing failure.
constexpr std::string_view kReasonRemote404 = "remote-404";
constexpr std::string_view kReasonUserDisabled = "user-disabled";

std::string_view or_text(const std::optional<std::string>& value, std::string_view fallback) {
  return value ? std::string_view(*value) : fallback;
}

CheckEntry state_entry(const SyncSettings& s) {
  const std::string name(kSyncName);
  switch (s.state) {
    case SyncState::Unset: return {name, std::string(kUnset), CheckStatus::Warn};
    case SyncState::Enabled:
      return {name, fill_template(kEnabled, {{"remote", or_text(s.remote_url, kNone)}}), CheckStatus::Pass};
    case SyncState::Declined: return {name, std::string(kDeclined), CheckStatus::Pass};
    case SyncState::RemindLater:
      return {name, fill_template(kRemindLater, {{"when", or_text(s.remind_after_ts, kUnsetTime)}}),
              CheckStatus::Pass};
    case SyncState::Failing: break;
  }
  const std::string_view reason = or_text(s.last_failure_reason, kUnknownReason);
  if (reason == kReasonRemote404) return {name, std::string(kRemote404), CheckStatus::Fail};
  if (reason == kReasonUserDisabled) return {name, std::string(kUserDisabled), CheckStatus::Fail};
  return {name, fill_template(kFailing, {{"reason", reason}}), CheckStatus::Fail};
}

// One entry per worktree, named after its branch: the settings are global, so
// every entry carries the same detail and they differ only by the branch.
void append_branches(const SyncSettings& s, bool backing_off, std::vector<CheckEntry>& entries) {
  const std::string detail = fill_template(kBranch, {{"ok", or_text(s.acked_ts, kNone)},
                                                     {"err", or_text(s.last_failure_reason, kNone)},
                                                     {"retry", or_text(s.next_retry_after_ts, kNone)}});
  const bool hard_failure = s.last_failure_reason == kReasonRemote404 || s.last_failure_reason == kReasonUserDisabled;
  const CheckStatus status = backing_off || hard_failure ? CheckStatus::Fail : CheckStatus::Warn;
  for (const fs::path& repo : list_tracked_repos()) {
    // The directory the worktree lies in says what it is; the rest of the path
    // (the home root's own name, say) has no say.
    const bool agent = repo.parent_path().filename() == names::kAgents;
    const std::optional<std::string> name = file_name_text(repo);
    const std::string label = name ? (agent ? "a-" : "p-") + *name : "?";
    entries.push_back({fill_template(kBranchName, {{"kind", agent ? "agent" : "project"}, {"label", label}}),
                       detail, status});
  }
}

}  // namespace

std::vector<CheckEntry> check_sync() {
  const SyncSettings s = load_sync_settings();
  std::vector<CheckEntry> entries{state_entry(s)};
  if (s.recovered_aborts > 0) {
    const std::string n = std::to_string(s.recovered_aborts);
    entries.push_back({std::string(kRecoveredName), fill_template(kRecovered, {{"n", n}}), CheckStatus::Warn});
  }
  if (s.state != SyncState::Enabled) return entries;

  // Timestamps in the settings' form order as their texts do.
  const bool backing_off = s.next_retry_after_ts && now_rfc3339() < *s.next_retry_after_ts;
  if (backing_off || s.consecutive_failures > 0) {
    append_branches(s, backing_off, entries);
  } else {
    entries.push_back({std::string(kBranchesName), std::string(kBranchesClean), CheckStatus::Pass});
  }
  return entries;
}

}  // namespace vesk
