#include "vesk/log/log_overview.hpp"

#include "base/time.hpp"
#include "vesk/log/log_spools.hpp"

namespace fs = std::filesystem;

namespace vesk {

std::expected<std::map<fs::path, std::int64_t>, Error> pending_by_spool() {
  const auto spools = spools_of(std::nullopt);
  if (!spools) return std::unexpected(spools.error());
  if (spools->empty()) return std::map<fs::path, std::int64_t>{};
  auto index = caught_up_index(*spools, true);
  if (!index) return std::unexpected(index.error());
  // Taken after the catch-up, as a count read from the spool itself would be.
  const auto now = now_unix_seconds();
  if (!now) return std::unexpected(now.error());
  return index->pending_counts(*spools, *now);
}

std::expected<std::vector<TalkPair>, Error> talk_pairs(std::int64_t since, std::int64_t until) {
  const auto spools = spools_of(std::nullopt);
  if (!spools) return std::unexpected(spools.error());
  if (spools->empty()) return std::vector<TalkPair>{};
  auto index = caught_up_index(*spools, true);
  if (!index) return std::unexpected(index.error());
  return index->talk_pairs(since, until);
}

std::expected<void, Error> prepare_index(const std::function<bool()>& cancelled) {
  const auto spools = spools_of(std::nullopt);
  if (!spools) return std::unexpected(spools.error());
  if (spools->empty()) return {};
  auto index = caught_up_index(*spools, true, cancelled);
  if (!index) return std::unexpected(index.error());
  return {};
}

}  // namespace vesk
