#pragma once
// Directories and files the system makes under the home: private to the user
// from the moment they exist, and never written through a link planted at
// their name. The one place that creates either; beside them, the writer of
// a person's own files outside the home, which keeps their access.
//
// Private means: on POSIX, directories 0700 and files 0600, set explicitly
// whatever the process umask; on Windows, a directory outside %LOCALAPPDATA%
// (which is private already) gets a protected DACL for the user, SYSTEM and
// Administrators, and files inherit their directory's.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

// Creates `dir` and every missing parent, each one private. Whatever exists
// already (a directory, or a link to one) is left as it is: no existing
// directory has its access changed.
std::expected<void, Error> create_private_directories(const std::filesystem::path& dir);

// Makes the existing directory `dir` private (POSIX: mode 0700) when others
// may read or enter it, and answers whether it changed anything. For `vesk
// init` on a home made before homes were private; nothing else changes the
// access of what exists. A link at `dir` is an error, never followed.
std::expected<bool, Error> make_directory_private(const std::filesystem::path& dir);

// Replaces whatever stands at `path` with a private file holding `content`:
// written to a new file beside it, then renamed over it. A link at `path` is
// replaced, never followed, and a reader sees the old file or the new one
// (on Windows, where a file open elsewhere cannot be replaced, a reader that
// holds it is waited for, up to half a second).
std::expected<void, Error> replace_file(const std::filesystem::path& path, std::string_view content);

// Replaces whatever stands at `path` with a file holding `content`, as
// replace_file does (a new file beside it, renamed over it; a link at `path`
// replaced, never followed), for a person's file outside the home: the new
// file takes the access of the regular file at `like` (on POSIX its mode, and
// its owner and group where the process may give them) or, when there is
// none, the access of an ordinary new file (what the umask leaves of 0666).
// On Windows a new file inherits its directory's access either way.
std::expected<void, Error> replace_file_like(const std::filesystem::path& path, std::string_view content,
                                              const std::filesystem::path& like);

// Creates an empty private file at `path` when nothing stands there; anything
// that does (a link included) is left as it is.
std::expected<void, Error> create_private_file(const std::filesystem::path& path);

}  // namespace vesk
