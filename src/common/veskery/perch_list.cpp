#include <set>
#include <system_error>

#include "base/text/text.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// Appends every entry of `dir` that is a directory (links followed), in
// listing order. An unlistable `dir` adds nothing; an entry that cannot be
// examined is skipped, and a failure to advance ends the listing.
void append_subdirectories(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) out.push_back(it->path());
  }
}

}  // namespace

std::vector<fs::path> list_perch_dirs() {
  std::vector<fs::path> flat;
  append_subdirectories(veskery_dir(), flat);
  std::vector<fs::path> all;
  for (fs::path& dir : flat) {
    fs::path nested = dir / "nested";
    all.push_back(std::move(dir));
    std::error_code ec;
    if (fs::is_directory(nested, ec)) append_subdirectories(nested, all);
  }
  return all;
}

std::vector<PerchRecord> list_all_perches() {
  std::vector<PerchRecord> collected;
  for (fs::path& dir : list_perch_dirs()) {
    std::optional<std::string> id = file_name_text(dir);
    if (!id) continue;
    std::optional<InfoJson> info = read_info(dir);
    if (!info) continue;
    collected.push_back(PerchRecord{std::move(*id), std::move(*info), std::move(dir)});
  }

  // A perch that has moved under its parent may leave its flat directory
  // behind; the nested one is the real one.
  std::set<std::string> nested_ids;
  for (const PerchRecord& r : collected) {
    if (is_nested_path(r.dir)) nested_ids.insert(r.id);
  }
  std::vector<PerchRecord> kept;
  for (PerchRecord& r : collected) {
    if (is_nested_path(r.dir) || !nested_ids.contains(r.id)) kept.push_back(std::move(r));
  }
  return kept;
}

}  // namespace vesk
