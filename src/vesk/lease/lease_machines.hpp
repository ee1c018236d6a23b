#pragma once
// Leases across machines. Each machine's relay publishes its valid leases
// beside its presence (leases_to_publish) and mirrors the other machines'
// (common/relay/presence); a lease here then also meets those of another
// machine in the same repository, known there by its first commit. A
// machine whose mirror is stale counts nothing: what it held may be gone.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/relay/machine_lease.hpp"
#include "vesk/lease/lease_store.hpp"
#include "vesk/lease/path_rules.hpp"

namespace vesk {

// This machine's valid leases in repositories that have a first commit,
// grouped as they were taken, in a stable order (an unchanged set gives the
// same value). Reads the lease database without changing it; none when
// there is none.
std::expected<std::vector<MachineLease>, Error> leases_to_publish();

// The other machines' leases valid at `now` (from machines whose heartbeat
// is fresh), one row per path, as rows of `machine`: those of the repository
// whose first commit is `first_commit`, or every one when `every` is set. A
// repository without a first commit matches none. A path that is no pattern
// here is left out, and so is one that cannot meet `scope`'s first parts
// (lease_store) when there is a scope. Nothing is read without a mirror.
std::expected<std::vector<LeaseRow>, Error> other_machines_leases(std::string_view first_commit, bool every,
                                                                  std::int64_t now, const PathRules& rules,
                                                                  const GrantScope* scope = nullptr);

}  // namespace vesk
