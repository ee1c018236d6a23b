#include "vesk/list/list.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/process/process.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool.hpp"
#include "common/spool/spool_for.hpp"
#include "base/text/text.hpp"
#include "common/types/info_json.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/liveness.hpp"
#include "common/veskery/perch_walk.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Perch directories ordered by id, comparing the names' stored code units
// (bytes on POSIX), so "A" < "a" < "ab" < "b". The sort is stable and puts a
// flat perch before a nested one of the same id; nested ones of the same id
// keep the listing order of their parents.
std::vector<PerchDir> sorted_perch_dirs() {
  std::vector<PerchDir> dirs = walk_perch_dirs().value_or(std::vector<PerchDir>{});
  std::stable_sort(dirs.begin(), dirs.end(), [](const PerchDir& a, const PerchDir& b) {
    const int by_name = a.dir.filename().native().compare(b.dir.filename().native());
    if (by_name != 0) return by_name < 0;
    return !a.nested && b.nested;
  });
  return dirs;
}

// Pending messages of the spool in the directory inferred from the id alone
// (for a nested perch whose id does not name its parent, that is the flat
// directory of the same id). With OpenSpool, opening the spool creates that
// directory and its database when missing; with ExistingSpoolOnly a missing
// one is left uncreated. A name that is not text, or an id that can have no
// directory, is not opened. 0 on any error.
std::uint64_t pending_messages(const fs::path& perch, PendingCount how) {
  const std::optional<std::string> id = file_name_text(perch);
  if (!id) return 0;
  std::expected<std::int64_t, Error> count = 0;
  if (how == PendingCount::OpenSpool) {
    count = pending_count_for(*id);
  } else if (const std::optional<fs::path> dir = checked_perch_dir(*id)) {
    count = pending_count_if_any(*dir);
  }
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

// Every perch that `keep` accepts, online ones first; `keep` sees each
// perch before its spool is opened (its pending count still 0).
std::vector<ListedPerch> walk_listed(const std::function<bool(const PerchInfo&)>& keep, PendingCount count) {
  std::vector<ListedPerch> online_perches, offline_perches;
  for (const PerchDir& walked : sorted_perch_dirs()) {
    const fs::path& dir = walked.dir;
    // One read of info.json gives both the record and the pids.
    const std::optional<std::string> text = read_info_text(dir);
    const std::optional<InfoJson> info = text ? parse_info_json(*text) : std::nullopt;
    const bool ready = ready_marker_present(dir);

    PerchInfo entry;
    entry.id = path_to_text_lossy(dir.filename());
    entry.state = info ? std::string(to_text(info->state)) : std::string(kUnknownState);
    entry.is_live = info && info->state == PerchState::Live;
    entry.online = list_rule(ready, ready && text ? parse_info_pids(*text) : InfoPids{}, process_alive);
    if (!keep(entry)) continue;
    entry.pending = pending_messages(dir, count);
    std::optional<std::string> parent;
    if (walked.nested) parent = path_to_text_lossy(dir.parent_path().parent_path().filename());
    (entry.online ? online_perches : offline_perches).push_back({std::move(entry), std::move(parent)});
  }
  online_perches.insert(online_perches.end(), std::make_move_iterator(offline_perches.begin()),
                        std::make_move_iterator(offline_perches.end()));
  return online_perches;
}

}  // namespace

bool list_reports(const PerchInfo& perch, bool online_only, bool live_only, bool include_psyches) {
  const std::optional<PerchState> state = perch_state_from_text(perch.state);
  if (state) {
    switch (*state) {
      case PerchState::Spine:
      case PerchState::Touch:
      case PerchState::Working:
        return false;
      case PerchState::Psyche:
        if (!include_psyches) return false;
        break;
      default:
        break;
    }
  }
  if (live_only && !perch.is_live) return false;
  return perch.online || (state && !online_only);
}

std::vector<ListedPerch> list_perches(bool online_only, bool live_only, bool include_psyches, PendingCount count) {
  return walk_listed([&](const PerchInfo& perch) { return list_reports(perch, online_only, live_only, include_psyches); },
                     count);
}

// The relay only reads: a perch without a spool has none pending.
std::vector<ListedPerch> every_perch() {
  return walk_listed([](const PerchInfo&) { return true; }, PendingCount::ExistingSpoolOnly);
}

ListOutcome list(bool online_only, bool live_only, bool include_psyches) {
  ListOutcome outcome;
  for (ListedPerch& listed : list_perches(online_only, live_only, include_psyches)) {
    (listed.info.online ? outcome.online : outcome.offline).push_back(std::move(listed.info));
  }
  return outcome;
}

}  // namespace vesk
