#pragma once
// The perch directories as the doctor's perch checks see them: one walk, and
// the records read from it, taken when a check first asks and shared by the
// checks after it. A check that changes the tree of perch directories (a
// spool created at an inferred place, a flat copy removed) calls changed(),
// and the next check walks afresh: every check sees what a walk of its own
// would show. Markers are not part of the scan; the checks test them as they go.

#include <optional>
#include <vector>

#include "common/veskery/perch_walk.hpp"

namespace vesk {

class PerchScan {
 public:
  // walk_perch_dirs(): nullopt when the veskery directory cannot be listed.
  const std::optional<std::vector<PerchDir>>& walk();
  // The walked directories, or none when the veskery directory cannot be listed.
  const std::vector<PerchDir>& dirs();
  // perch_records() of the walk.
  const std::vector<PerchRecord>& records();
  // Forgets the walk and the records.
  void changed();

 private:
  std::optional<std::optional<std::vector<PerchDir>>> walk_;
  std::optional<std::vector<PerchRecord>> records_;
};

}  // namespace vesk
