#pragma once
// The doctor: every check in a fixed order, the findings counted by status.

#include "common/outcomes/outcomes.hpp"

namespace vesk {

// Runs the twelve checks on this thread and returns their entries in order
// with the number of each status. Never fails. With `fix` false nothing is
// repaired; the run still creates the standing directories (and a spool for
// each perch whose statistics it takes) when they are missing.
DoctorOutcome run_doctor(bool fix);

}  // namespace vesk
