#pragma once
// The init command: a home with its whole standing layout, so that the
// doctor's layout check passes on a fresh machine.

#include <expected>

#include "base/error.hpp"
#include "common/outcomes/outcomes.hpp"

namespace vesk {

// Creates the home root (as every command does: fatal when it cannot) and
// each path of standing_layout() that does not exist yet, with its parents.
// Anything already there, directory or file, is left as it is, so a second
// run creates nothing; but the home root and its standing directories are
// made private when others could read them (a home made before homes were
// private), and the outcome says so. Error: a path that could not be created (those made
// before it stay).
std::expected<InitOutcome, Error> init_home();

}  // namespace vesk
