#pragma once
// `list --everywhere`: the perches here, then those of the other machines as
// the relay's presence mirror holds them, with the same filters. Reads only
// local files: never the network.

#include <optional>
#include <string>
#include <vector>

#include "common/outcomes/outcomes.hpp"
#include "vesk/list/list.hpp"

namespace vesk {

struct EverywhereList {
  std::vector<ListedPerch> here;            // as list_perches gives them
  std::vector<EverywherePerch> elsewhere;   // online first, each machine by name, perches by id
  std::optional<std::string> problem;       // the mirror could not be read: nothing elsewhere is listed
};

// A stale machine's perches are reported offline and stale.
EverywhereList list_everywhere(bool online_only, bool live_only, bool include_psyches);

// The outcome: online perches (here, then elsewhere), then offline ones.
EverywhereListOutcome everywhere_outcome(const EverywhereList& list);

}  // namespace vesk
