#pragma once
// The name of the machine the system runs on, as the tracked records and the
// agent summary give it.

#include <string>

namespace vesk {

// COMPUTERNAME when it is set to non-empty text (unchanged); otherwise the
// platform's host name, trimmed; otherwise "unknown". Never empty.
std::string machine_name();

}  // namespace vesk
