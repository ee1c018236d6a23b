#include "common/spool/spool_files.hpp"

#include <system_error>

#include "common/veskery/names.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::array<fs::path, 2> spool_files(const fs::path& dir) {
  fs::path database = dir / names::kSpool;
  fs::path log = database;
  log += "-wal";
  return {std::move(database), std::move(log)};
}

std::optional<SpoolFileState> spool_file_state(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec == std::errc::no_such_file_or_directory) return SpoolFileState{};
  if (ec) return std::nullopt;
  const auto written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return SpoolFileState{.size = size, .written = written};
}

}  // namespace vesk
