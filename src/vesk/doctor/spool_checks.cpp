// The spool capacity check: perches whose message spool has grown past the
// limits at which somebody should drain it.

#include <optional>
#include <string>

#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch_walk.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"

namespace vesk {
namespace {

// ---- Names and details, exactly as users see them ----
constexpr std::string_view kSpoolName = "spool:{id}";
constexpr std::string_view kOverLimit = "{count} messages, {kb}KB -- consider draining";
constexpr std::string_view kCapacityName = "spool capacity";
constexpr std::string_view kWithinLimits = "all spools within limits";

// A spool is over its limits above either figure; the figures themselves are within.
constexpr std::int64_t kMaxMessages = 100;
constexpr std::int64_t kMaxBodyLength = 512000;

// `length` characters in KB (1024), to the nearest whole number, an exact half
// going to the even neighbour. Integer arithmetic keeps every length exact.
std::int64_t rounded_kb(std::int64_t length) {
  const std::int64_t whole = length / 1024;
  const std::int64_t twice_rest = (length % 1024) * 2;
  if (twice_rest > 1024 || (twice_rest == 1024 && whole % 2 != 0)) return whole + 1;
  return whole;
}

}  // namespace

std::vector<CheckEntry> check_spool_capacity(PerchScan& scan) {
  std::vector<CheckEntry> entries;
  (void)veskery_dir();  // created when missing, as by every check that starts from it
  bool elsewhere = false;
  for (const PerchRecord& record : scan.records()) {
    // The spool the id's inference points at, which need not be the record's
    // own directory; an id with no safe directory has no statistics.
    const std::optional<std::filesystem::path> dir = checked_perch_dir(record.id);
    if (!dir) continue;
    elsewhere = elsewhere || *dir != record.dir;
    const std::expected<SpoolStats, Error> stats = spool_stats(*dir);
    if (!stats || (stats->count <= kMaxMessages && stats->body_length <= kMaxBodyLength)) continue;
    const std::string count = std::to_string(stats->count);
    const std::string kb = std::to_string(rounded_kb(stats->body_length));
    entries.push_back({fill_template(kSpoolName, {{"id", record.id}}),
                       fill_template(kOverLimit, {{"count", count}, {"kb", kb}}), CheckStatus::Warn});
  }
  // Opening a spool elsewhere may have created its directory, which the next
  // check's walk must show.
  if (elsewhere) scan.changed();
  if (entries.empty()) entries.push_back({std::string(kCapacityName), std::string(kWithinLimits), CheckStatus::Pass});
  return entries;
}

std::vector<CheckEntry> check_spool_capacity() {
  PerchScan scan;
  return check_spool_capacity(scan);
}

}  // namespace vesk
