#include "vesk/list/list_everywhere.hpp"

#include <utility>

#include "base/time.hpp"
#include "common/relay/presence.hpp"

namespace vesk {

EverywhereList list_everywhere(bool online_only, bool live_only, bool include_psyches) {
  EverywhereList result{.here = list_perches(online_only, live_only, include_psyches), .elsewhere = {}, .problem = {}};
  auto machines = mirrored_presence();
  if (!machines) {
    result.problem = "cannot read the presence mirror: " + machines.error().message;
    return result;
  }
  const std::int64_t now = now_unix_seconds().value_or(0);
  std::vector<EverywherePerch> offline;
  for (MachinePresence& machine : *machines) {
    const bool stale = is_stale(machine, now);
    for (PerchInfo& perch : machine.perches) {
      if (stale) perch.online = false;
      if (!list_reports(perch, online_only, live_only, include_psyches)) continue;
      auto& side = perch.online ? result.elsewhere : offline;
      side.push_back(EverywherePerch{.info = std::move(perch), .machine = machine.machine, .stale = stale});
    }
  }
  result.elsewhere.insert(result.elsewhere.end(), std::make_move_iterator(offline.begin()),
                          std::make_move_iterator(offline.end()));
  return result;
}

EverywhereListOutcome everywhere_outcome(const EverywhereList& list) {
  EverywhereListOutcome outcome;
  std::vector<EverywherePerch> offline;
  for (const ListedPerch& listed : list.here) {
    (listed.info.online ? outcome.online : outcome.offline).push_back({listed.info, std::nullopt, false});
  }
  for (const EverywherePerch& perch : list.elsewhere) {
    (perch.info.online ? outcome.online : offline).push_back(perch);
  }
  outcome.offline.insert(outcome.offline.end(), offline.begin(), offline.end());
  return outcome;
}

}  // namespace vesk
