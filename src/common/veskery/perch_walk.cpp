#include "common/veskery/perch_walk.hpp"

#include <set>
#include <system_error>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/info_file.hpp"
#include "common/veskery/names.hpp"
#include "platform/links.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Appends every entry of `dir` that is a directory (links followed), in
// listing order. An unlistable `dir` adds nothing and answers false; an entry
// that cannot be examined is skipped, and a failure to advance ends the listing.
bool append_subdirectories(const fs::path& dir, bool nested, bool link_above, std::vector<PerchDir>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_directory(entry_ec)) continue;
    out.push_back({.dir = it->path(), .nested = nested, .is_link = is_link(*it), .link_above = link_above});
  }
  return true;
}

}  // namespace

std::optional<std::vector<PerchDir>> walk_perch_dirs() {
  std::vector<PerchDir> flat;
  if (!append_subdirectories(veskery_dir(), false, false, flat)) return std::nullopt;
  std::vector<PerchDir> all;
  for (PerchDir& owner : flat) {
    const fs::path nested = owner.dir / names::kNested;
    const bool owner_is_link = owner.is_link;
    all.push_back(std::move(owner));
    std::error_code ec;
    if (fs::is_directory(nested, ec)) append_subdirectories(nested, true, owner_is_link || is_link(nested), all);
  }
  return all;
}

std::vector<fs::path> list_perch_dirs() {
  std::vector<fs::path> dirs;
  for (PerchDir& walked : walk_perch_dirs().value_or(std::vector<PerchDir>{})) dirs.push_back(std::move(walked.dir));
  return dirs;
}

std::vector<fs::path> perch_dir_and_nested(const fs::path& flat) {
  std::vector<PerchDir> nested;
  std::error_code ec;
  if (fs::is_directory(flat / names::kNested, ec)) append_subdirectories(flat / names::kNested, true, false, nested);
  std::vector<fs::path> dirs{flat};
  for (PerchDir& walked : nested) dirs.push_back(std::move(walked.dir));
  return dirs;
}

std::vector<PerchRecord> perch_records(const std::vector<PerchDir>& walk) {
  struct Collected {
    PerchRecord record;
    bool nested;
  };
  std::vector<Collected> collected;
  for (const PerchDir& walked : walk) {
    std::optional<std::string> id = file_name_text(walked.dir);
    if (!id) continue;
    std::optional<InfoJson> info = read_info(walked.dir);
    if (!info) continue;
    collected.push_back({PerchRecord{std::move(*id), std::move(*info), walked.dir}, walked.nested});
  }

  // A perch that has moved under its parent may leave its flat directory
  // behind; the nested one is the real one.
  std::set<std::string> nested_ids;
  for (const Collected& c : collected) {
    if (c.nested) nested_ids.insert(c.record.id);
  }
  std::vector<PerchRecord> kept;
  for (Collected& c : collected) {
    if (c.nested || !nested_ids.contains(c.record.id)) kept.push_back(std::move(c.record));
  }
  return kept;
}

std::vector<PerchRecord> list_all_perches() {
  return perch_records(walk_perch_dirs().value_or(std::vector<PerchDir>{}));
}

}  // namespace vesk
