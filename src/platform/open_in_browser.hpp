#pragma once
// Hands a URL to the person's default web browser: xdg-open on POSIX
// systems, the shell's "open" verb on Windows. The browser runs on by itself;
// nothing waits for it to be closed.

#include <expected>
#include <string>

#include "base/error.hpp"

namespace vesk {

// Fails when the opener cannot be started or reports a failure within a few
// seconds; an opener still running then is taken to have done its work.
std::expected<void, Error> open_in_browser(const std::string& url);

}  // namespace vesk
