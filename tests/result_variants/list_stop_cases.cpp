// The command cases of list and stop: they run against the home root that
// ZANT_HOME names (under CTest a scratch directory in the build tree) and check
// only what holds whatever perches it holds.

#include <optional>

#include "cases.hpp"
#include "common/outcomes/outcomes.hpp"
#include "vesk/list/list.hpp"
#include "vesk/stop/stop.hpp"

namespace vesk::result_variants {

RESULT_CASE(test_list_result_returns_outcome) {
  const ListOutcome outcome = list(false, false, false);
  // Passes whenever list returns; the lengths are read, not judged.
  [[maybe_unused]] const std::size_t total = outcome.online.size() + outcome.offline.size();
}

RESULT_CASE(test_list_result_online_only) {
  const ListOutcome outcome = list(true, false, false);
  for (const PerchInfo& info : outcome.online) require(info.online, "assertion failed: info.online");
  require(outcome.offline.empty(), "assertion failed: outcome.offline.is_empty()");
}

RESULT_CASE(test_stop_result_no_args) {
  const auto result = stop(std::nullopt, false);
  require(!result.has_value(), "assertion failed: result.is_err()");
}

}  // namespace vesk::result_variants
