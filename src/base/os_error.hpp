#pragma once
// Errors from the operating system's own codes: the one place that knows
// which codes mean "not found", "busy" or "timed out".

#include "base/error.hpp"

namespace vesk {

// An errno value, with the system's text for it.
Error posix_error(int code);

// A GetLastError() value, with the system's text for it (or "Windows error N").
// Built only for Windows.
Error win32_error(unsigned long code);

}  // namespace vesk
