#pragma once
// The whoami command: the caller's own perch (VESK) and whether it is live.

#include <optional>

#include "common/outcomes/outcomes.hpp"

namespace vesk {

// vesk_id is VESK and is_live is perch_id_is_live of it (false, with nothing
// touched, for a value that cannot name a perch); nullopt when VESK is unset
// or empty.
std::optional<WhoamiOutcome> whoami();

}  // namespace vesk
