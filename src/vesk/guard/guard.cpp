#include "vesk/guard/guard.hpp"

#include <string_view>
#include <vector>

#include "base/text/text.hpp"
#include "base/time.hpp"
#include "common/git/git.hpp"
#include "vesk/lease/lease_holders.hpp"
#include "vesk/lease/lease_pattern.hpp"
#include "vesk/lease/lease_place.hpp"
#include "vesk/lease/lease_store.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The staged paths, relative to the top level: added, changed, removed and
// both sides of a rename.
std::expected<std::vector<std::string>, Error> staged_files(const std::string& top) {
  auto listed = run_git({"-C", top, "diff", "--cached", "--name-only", "--no-renames", "-z"}, std::nullopt,
                        GIT_TIMEOUT);
  if (!listed) return std::unexpected(listed.error().with_context("cannot list the staged files: "));
  std::vector<std::string> files;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (end > 0) files.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return files;
}

}  // namespace

std::expected<GuardOutcome, Error> guard_commit(const fs::path& directory, const std::string& committer) {
  const PathRules rules = native_path_rules();
  auto place = lease_place_of(directory);
  if (!place) return std::unexpected(place.error());
  if (!place->in_repository) {
    return std::unexpected(Error(path_to_text_lossy(directory) + " is in no git repository", ErrorKind::NotFound));
  }
  GuardOutcome outcome;
  auto db = open_existing_lease_db();
  if (!db) return std::unexpected(db.error());
  if (!*db) return outcome;
  if (auto learnt = learn_first_commit(*place, &**db); !learnt) return std::unexpected(learnt.error());
  const std::string key = place_key(*place, rules);
  auto rows = read_lease_rows(**db, key, place->first_commit);
  if (!rows) return std::unexpected(rows.error());
  auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());

  // Only others' exclusive leases that still hold stop a commit.
  HolderLooks looks;
  std::vector<LeaseRow> in_the_way;
  std::vector<PathShape> shapes;  // of in_the_way's patterns, parsed once for every file
  for (LeaseRow& row : rows->rows) {
    if (!row.exclusive || row.holder == committer) continue;
    if (!same_place(row.repo_key, row.first_commit, key, place->first_commit)) continue;
    if (!looks.holds(row, *now)) continue;
    shapes.push_back(PathShape::of_pattern(row.pattern, rules));
    in_the_way.push_back(std::move(row));
  }
  if (in_the_way.empty()) return outcome;
  auto files = staged_files(place->top);
  if (!files) return std::unexpected(files.error());
  for (const std::string& file : *files) {
    const PathShape staged = PathShape::of_file(file, rules);
    for (std::size_t i = 0; i < in_the_way.size(); ++i) {
      if (!shapes[i].overlaps(staged)) continue;
      const LeaseRow& row = in_the_way[i];
      outcome.refused.push_back(LeaseConflict{.path = file, .held_by = row.holder, .held_path = row.pattern,
                                              .exclusive = true, .reason = row.reason,
                                              .expires_at = row.expires_at});
      break;
    }
  }
  return outcome;
}

}  // namespace vesk
