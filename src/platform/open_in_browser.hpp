#pragma once
// Hands a local page to the person's default web browser: xdg-open on POSIX
// systems, the shell's "open" verb on Windows. The browser runs on by itself;
// nothing waits for it to be closed. What is opened shows on command lines
// every user can list: a page, never an address with a secret in it.

#include <expected>
#include <filesystem>

#include "base/error.hpp"

namespace vesk {

// Fails when the opener cannot be started or reports a failure within a few
// seconds; an opener still running then is taken to have done its work.
std::expected<void, Error> open_in_browser(const std::filesystem::path& page);

}  // namespace vesk
