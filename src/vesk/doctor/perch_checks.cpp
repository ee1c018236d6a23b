// The perch hygiene checks: ready markers that outlived their processes,
// offline self and psyche perches, perches present both flat and nested,
// psyches whose owner is gone and worker perches whose process is gone.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "platform/process.hpp"
#include "common/types/info_json.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/liveness.hpp"
#include "common/veskery/perch.hpp"
#include "common/veskery/perch_walk.hpp"
#include "platform/links.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// ---- Names and details, exactly as users see them ----
constexpr std::string_view kPerchName = "perch:{id}";

constexpr std::string_view kStaleName = "stale perches";
constexpr std::string_view kStaleUnreadable = "could not read veskery directory";
constexpr std::string_view kStale = "stale (pid + parent_pid dead)";
constexpr std::string_view kStaleRemoved = "stale -- removed ready file";
constexpr std::string_view kStaleNone = "{active} active, 0 stale";

constexpr std::string_view kOffline = "OFFLINE {kind} perch (persists per D-05)";

constexpr std::string_view kDuplicateName = "duplicate perches";
constexpr std::string_view kDuplicate = "stale-leftover: flat duplicate of nested perch (hint: rm -rf)";
constexpr std::string_view kDuplicateDead = " (pid dead — pass --fix to auto-clean)";
constexpr std::string_view kDuplicateAlive = " (pid alive — manual cleanup pending death)";
constexpr std::string_view kDuplicateCleaned = " (auto-cleaned)";
constexpr std::string_view kDuplicateNone = "no flat+nested duplicates detected";

constexpr std::string_view kOrphanPsychesName = "orphan psyches";
constexpr std::string_view kOrphanPsyche = "orphan psyche {id} under missing parent {owner}";
constexpr std::string_view kOrphanPsychesNone = "all psyche perches have a present parent Self";

constexpr std::string_view kOrphanWorkersName = "orphan workers";
constexpr std::string_view kOrphanWorkers =
    "{count} orphan worker perches detected (cleaned at next $LIVE start or signoff)";
constexpr std::string_view kOrphanWorkersNone = "no orphan worker perches detected";

std::string perch_name(std::string_view id) { return fill_template(kPerchName, {{"id", id}}); }

bool has_entry(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// Whether a flat duplicate may still belong to a running agent
// (duplicate_in_use_rule), from one read of its info.json.
bool flat_copy_in_use(const fs::path& dir) {
  const std::optional<std::string> text = read_info_text(dir);
  std::optional<PidValue> record_pid;
  if (const std::optional<InfoJson> info = text ? parse_info_json(*text) : std::nullopt) record_pid = info->pid;
  return duplicate_in_use_rule(ready_marker_present(dir), record_pid, text ? parse_info_pids(*text) : InfoPids{},
                               process_alive);
}

}  // namespace

std::vector<CheckEntry> check_stale_perches(bool fix, PerchScan& scan) {
  const std::optional<std::vector<PerchDir>>& candidates = scan.walk();
  if (!candidates) return {{std::string(kStaleName), std::string(kStaleUnreadable), CheckStatus::Warn}};
  std::vector<CheckEntry> entries;
  std::uint32_t active = 0;
  for (const PerchDir& candidate : *candidates) {
    // A candidate without a ready entry is neither counted nor reported.
    if (!ready_entry_present(candidate.dir)) continue;
    if (stale_check_rule(true, read_info_pids(candidate.dir), process_alive)) {
      ++active;
      continue;
    }
    // Only a marker that is really gone is reported removed; none is removed
    // through a link.
    bool removed = false;
    if (fix && !candidate.through_link()) {
      std::error_code ec;
      fs::remove(ready_path(candidate.dir), ec);
      removed = !ec;
    }
    entries.push_back({perch_name(path_to_text_lossy(candidate.dir.filename())),
                       std::string(removed ? kStaleRemoved : kStale), CheckStatus::Warn});
  }
  if (entries.empty()) {
    const std::string active_text = std::to_string(active);
    entries.push_back({std::string(kStaleName), fill_template(kStaleNone, {{"active", active_text}}),
                       CheckStatus::Pass});
  }
  return entries;
}

std::vector<CheckEntry> check_offline_perches(PerchScan& scan) {
  std::vector<CheckEntry> entries;
  for (const PerchRecord& record : scan.records()) {
    if (is_nested_worker(record.dir) || is_worker_id(record.id)) continue;
    // perch_is_live, with the record the scan read.
    if (perch_is_live_rule(ready_marker_present(record.dir), record.info.pid, process_alive)) continue;
    std::string_view kind;
    switch (record.info.state) {
      case PerchState::Listener:
      case PerchState::Live:
        kind = "self";
        break;
      case PerchState::Psyche:
        kind = "psyche";
        break;
      default:
        continue;  // capsule, spine, touch and working perches come and go
    }
    entries.push_back({perch_name(record.id), fill_template(kOffline, {{"kind", kind}}), CheckStatus::Warn});
  }
  return entries;
}

std::vector<CheckEntry> check_duplicate_perches(bool fix, PerchScan& scan) {
  // Perches by name, in scan order: the order of first appearance, and within
  // a name the order of its directories.
  std::vector<std::string> names;
  std::map<std::string, std::vector<PerchDir>> by_name;
  for (const PerchDir& candidate : scan.dirs()) {
    std::optional<std::string> name = file_name_text(candidate.dir);
    if (!name || !has_entry(info_path(candidate.dir))) continue;
    auto& group = by_name[*name];
    if (group.empty()) names.push_back(*name);
    group.push_back(candidate);
  }

  std::vector<CheckEntry> entries;
  for (const std::string& name : names) {
    const std::vector<PerchDir>& group = by_name[name];
    const auto flat = std::find_if(group.begin(), group.end(), [](const PerchDir& c) { return !c.nested; });
    const bool has_nested = std::any_of(group.begin(), group.end(), [](const PerchDir& c) { return c.nested; });
    if (flat == group.end() || !has_nested) continue;

    std::string detail(kDuplicate);
    const bool in_use = flat_copy_in_use(flat->dir);
    if (fix) {
      // remove_tree takes a link for a link, so nothing outside the veskery
      // directory goes with the copy; a name the platform would read as
      // another entry (see is_safe_perch_id) is not removed at all.
      if (!in_use && is_safe_perch_id(name)) {
        scan.changed();
        if (remove_tree(flat->dir)) detail += kDuplicateCleaned;
      }
    } else {
      detail += in_use ? kDuplicateAlive : kDuplicateDead;
    }
    entries.push_back({perch_name(name), std::move(detail), CheckStatus::Warn});
  }
  if (entries.empty()) {
    entries.push_back({std::string(kDuplicateName), std::string(kDuplicateNone), CheckStatus::Pass});
  }
  return entries;
}

std::vector<CheckEntry> check_orphan_psyches(PerchScan& scan) {
  std::vector<CheckEntry> entries;
  for (const PerchRecord& record : scan.records()) {
    if (!is_nested_psyche(record.dir)) continue;
    const fs::path owner = record.dir.parent_path().parent_path();  // V/{owner}/nested/{id}
    if (has_entry(info_path(owner))) continue;
    const std::string owner_name = file_name_text(owner).value_or("?");
    entries.push_back({perch_name(record.id),
                       fill_template(kOrphanPsyche, {{"id", record.id}, {"owner", owner_name}}),
                       CheckStatus::Warn});
  }
  if (entries.empty()) {
    entries.push_back({std::string(kOrphanPsychesName), std::string(kOrphanPsychesNone), CheckStatus::Pass});
  }
  return entries;
}

CheckEntry check_orphan_workers(PerchScan& scan) {
  std::uint32_t count = 0;
  for (const PerchDir& candidate : scan.dirs()) {
    const bool worker = candidate.nested ? is_nested_worker(candidate.dir)
                                         : file_name_text(candidate.dir)
                                               .transform([](const std::string& name) { return is_worker_id(name); })
                                               .value_or(false);
    if (worker && !perch_is_live(candidate.dir)) ++count;
  }
  if (count == 0) return {std::string(kOrphanWorkersName), std::string(kOrphanWorkersNone), CheckStatus::Pass};
  const std::string count_text = std::to_string(count);
  return {std::string(kOrphanWorkersName), fill_template(kOrphanWorkers, {{"count", count_text}}),
          CheckStatus::Warn};
}

}  // namespace vesk

namespace vesk {

// The forms that walk for themselves.
std::vector<CheckEntry> check_stale_perches(bool fix) {
  PerchScan scan;
  return check_stale_perches(fix, scan);
}
std::vector<CheckEntry> check_offline_perches() {
  PerchScan scan;
  return check_offline_perches(scan);
}
std::vector<CheckEntry> check_duplicate_perches(bool fix) {
  PerchScan scan;
  return check_duplicate_perches(fix, scan);
}
std::vector<CheckEntry> check_orphan_psyches() {
  PerchScan scan;
  return check_orphan_psyches(scan);
}
CheckEntry check_orphan_workers() {
  PerchScan scan;
  return check_orphan_workers(scan);
}

}  // namespace vesk
