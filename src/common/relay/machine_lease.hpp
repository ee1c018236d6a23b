#pragma once
// A lease as its machine publishes it beside its presence: the paths one
// holder took together in one repository, known on every machine by the id
// of the repository's first commit (a repository without one is not
// published: nothing elsewhere could match it).

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vesk {

struct MachineLease {
  std::string first_commit;        // the repository's first commit: 40 or 64 lowercase hex digits
  std::string repo;                // its top level on that machine, as shown there
  std::string holder;              // a perch of that machine
  std::vector<std::string> paths;  // stored patterns, relative to the top level
  bool exclusive = true;
  std::string reason;
  std::int64_t taken_at = 0;       // Unix seconds
  std::int64_t expires_at = 0;
};

// What every lease read must be: a first commit's id, a holder that can name
// a perch, at least one path, text that is UTF-8, times in order.
std::expected<void, Error> check_machine_lease(const MachineLease& lease);

}  // namespace vesk
