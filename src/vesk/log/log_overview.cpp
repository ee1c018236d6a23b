#include "vesk/log/log_overview.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>

#include "base/time.hpp"
#include "common/git/machine_name.hpp"
#include "common/relay/presence.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/veskery/home.hpp"
#include "vesk/list/list.hpp"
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

std::expected<TalkGraph, Error> talk_graph(std::int64_t since, std::int64_t until) {
  auto pairs = talk_pairs(since, until);
  if (!pairs) return std::unexpected(pairs.error());
  std::set<std::string> perches;
  for (const TalkPair& pair : *pairs) {
    perches.insert(pair.from);
    perches.insert(pair.to);
  }
  std::ranges::stable_sort(*pairs, std::greater{}, &TalkPair::count);
  const auto bound = [](std::int64_t value, std::int64_t open) {
    return value == open ? std::nullopt : std::optional<std::int64_t>(value);
  };
  return TalkGraph{.since = bound(since, std::numeric_limits<std::int64_t>::min()),
                   .until = bound(until, std::numeric_limits<std::int64_t>::max()),
                   .perches = {perches.begin(), perches.end()},
                   .edges = std::move(*pairs)};
}

namespace {

std::vector<ListedPerch> listed_perches() {
  auto counts = pending_by_spool();
  if (!counts) return list_perches(false, false, true, PendingCount::ExistingSpoolOnly);
  return list_perches(false, false, true, [&counts](const fs::path& dir) -> std::uint64_t {
    const auto found = counts->find(dir);
    return found == counts->end() ? 0 : static_cast<std::uint64_t>(found->second);
  });
}

}  // namespace

PerchesView perches_view() {
  // Settings that cannot be read leave this machine its own name: the page shows the perches all the same.
  PerchesView view{.machine = this_machine_name().value_or(machine_name()), .perches = {}};
  // A home without perches stays as it is: the walk would create its veskery directory.
  if (existing_veskery_dir()) {
    for (ListedPerch& listed : listed_perches()) {
      view.perches.push_back(PerchView{.info = std::move(listed.info), .parent = std::move(listed.parent),
                                       .machine = view.machine});
    }
  }
  // The other machines' perches, as the relay mirrors them (none without a
  // relay), a stale machine's offline, as `list --everywhere` has them.
  if (auto machines = mirrored_presence(); machines) {
    const std::int64_t now = now_unix_seconds().value_or(0);
    for (MachinePresence& machine : *machines) {
      const bool stale = is_stale(machine, now);
      for (PerchInfo& perch : machine.perches) {
        if (stale) perch.online = false;
        view.perches.push_back(PerchView{.info = std::move(perch), .parent = std::nullopt, .machine = machine.machine,
                                         .stale = stale});
      }
    }
  }
  return view;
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
