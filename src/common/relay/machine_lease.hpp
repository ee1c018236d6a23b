#pragma once
// The check of a lease another machine published beside its presence
// (MachineLease, with the presence records).

#include <expected>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

// What every lease read must be: a first commit's id, a holder that can name
// a perch, at least one path, text that is UTF-8, times in order.
std::expected<void, Error> check_machine_lease(const MachineLease& lease);

}  // namespace vesk
