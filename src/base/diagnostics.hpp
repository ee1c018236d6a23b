#pragma once
// The one way library code tells a person something without failing: a line
// on standard error. Library code prints nothing else.

#include <string_view>

namespace vesk {

// Writes `line` and a line feed to standard error.
void report_diagnostic(std::string_view line);

}  // namespace vesk
