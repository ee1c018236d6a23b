#include "common/spool/spool_for.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// The error that an id which cannot name a perch gets instead of a spool.
Error no_directory(std::string_view id) { return Error("\"" + lossy_utf8(id) + "\" cannot name a perch", ErrorKind::InvalidData); }

}  // namespace

std::expected<std::int64_t, Error> pending_count_for(std::string_view id) {
  const std::optional<fs::path> dir = checked_perch_dir(id);
  if (!dir) return std::unexpected(no_directory(id));
  return pending_count(*dir);
}

std::expected<void, Error> enqueue_for(std::string_view target, std::string_view from, std::string_view body) {
  const std::optional<fs::path> dir = checked_perch_dir(target);
  if (!dir) return std::unexpected(no_directory(target));
  return enqueue(*dir, from, body);
}

std::expected<SpoolStats, Error> spool_stats_for(std::string_view id) {
  const std::optional<fs::path> dir = checked_perch_dir(id);
  if (!dir) return std::unexpected(no_directory(id));
  return spool_stats(*dir);
}

}  // namespace vesk
