#include "vesk/relay/pending_counts.hpp"

#include <system_error>

#include "common/spool/spool.hpp"
#include "common/veskery/names.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

constexpr std::string_view kLogSuffix = "-wal";

}  // namespace

std::optional<PendingCounts::SpoolFiles> PendingCounts::look_at(const fs::path& dir) {
  const auto state_of = [](const fs::path& file) -> std::optional<FileState> {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    if (!fs::exists(status)) return FileState{};
    FileState state;
    state.size = fs::file_size(file, ec);
    if (ec) return std::nullopt;
    state.written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return state;
  };
  const fs::path database = dir / names::kSpool;
  fs::path log = database;
  log += kLogSuffix;
  const std::optional<FileState> database_state = state_of(database);
  const std::optional<FileState> log_state = state_of(log);
  if (!database_state || !log_state) return std::nullopt;
  return SpoolFiles{*database_state, *log_state};
}

bool PendingCounts::quiet(const SpoolFiles& files) {
  const auto now = fs::file_time_type::clock::now();
  const auto untouched = [now](const FileState& file) { return !file.size || now - file.written >= kQuiet; };
  return untouched(files.database) && untouched(files.log);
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
