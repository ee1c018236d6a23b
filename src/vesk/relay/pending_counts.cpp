#include "vesk/relay/pending_counts.hpp"

#include <algorithm>

#include "common/spool/spool.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::optional<PendingCounts::SpoolFiles> PendingCounts::look_at(const fs::path& dir) {
  const auto [database, log] = spool_files(dir);
  const std::optional<SpoolFileState> database_state = spool_file_state(database);
  const std::optional<SpoolFileState> log_state = spool_file_state(log);
  if (!database_state || !log_state) return std::nullopt;
  return SpoolFiles{*database_state, *log_state};
}

bool PendingCounts::quiet(const SpoolFiles& files) {
  const auto now = fs::file_time_type::clock::now();
  return std::ranges::all_of(files, [now](const SpoolFileState& file) { return !file.size || now - file.written >= kQuiet; });
}

std::uint64_t PendingCounts::count(const fs::path& dir) {
  // Looked at before the count: a write after the look shows as a change next time.
  const std::optional<SpoolFiles> files = look_at(dir);
  if (const auto known = empty_.find(dir); known != empty_.end()) {
    if (files && *files == known->second.files) {
      known->second.counted = true;
      return 0;
    }
    empty_.erase(known);
  }
  const auto pending = pending_count_if_any(dir);
  const std::uint64_t count = pending && *pending > 0 ? static_cast<std::uint64_t>(*pending) : 0;
  if (pending && count == 0 && files && quiet(*files)) empty_.insert_or_assign(dir, Empty{*files, true});
  return count;
}

void PendingCounts::forget_uncounted() {
  std::erase_if(empty_, [](const auto& entry) { return !entry.second.counted; });
  for (auto& [dir, empty] : empty_) empty.counted = false;
}

}  // namespace vesk
