#pragma once
// The standing layout of a home: the paths under the home root that every
// home is expected to hold (the doctor checks them, `vesk init` makes them).

#include <array>
#include <string>

namespace vesk {

// In the order the doctor reports them, with "/" between the parts of a
// nested one ("psyches/tracked").
std::array<std::string, 5> standing_layout();

}  // namespace vesk
