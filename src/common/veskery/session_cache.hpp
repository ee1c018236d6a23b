#pragma once
// The session cache: a UTF-8 text file in the veskery directory whose lines
// each end with a tab and the id of the perch they belong to. Another part of
// the tool fills it; stop forgets one perch's lines or deletes the whole file.

#include <filesystem>
#include <string_view>

namespace vesk {

// veskery_dir()/.session-cache
std::filesystem::path session_cache_path();

// Rewrites the cache without the lines that end in a tab followed by `id`.
// Lines end at a line feed (a carriage return just before it belongs to the
// terminator); kept lines are written back each followed by one line feed, so
// forgetting the last perch leaves an empty file. A cache that is missing,
// unreadable or not UTF-8 is left alone, and nothing is created; so is a
// link at the cache's name, whose target is never read or written. There is no
// lock: a line added meanwhile by another process is lost. Failures are ignored.
void forget_session(std::string_view id);

// Deletes the cache; a missing file or a failure is ignored.
void clear_session_cache();

}  // namespace vesk
