#pragma once
// The show command: one perch in full (where it lives, its state and
// processes, its registered address, waiting messages and markers). It only
// reads: a spool or registry that does not exist is not created.

#include <optional>
#include <string_view>

#include "common/outcomes/outcomes.hpp"

namespace vesk {

// The perch `id` in the directory its id infers (nested under the inferred
// parent for a psyche or worker id, else flat); when none is there, the
// flat one, then the first nested perch of that id under any parent. nullopt when the id can name no
// directory or no perch directory of that id exists.
std::optional<ShowOutcome> show(std::string_view id);

}  // namespace vesk
