#pragma once
// A file's size and time of last write, read together: readers that keep
// something about a file look at it often, and on POSIX systems both come
// from one look at its metadata instead of one each.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

namespace vesk {

struct FileLook {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written{};  // as std::filesystem::last_write_time gives it
};

// What `file` (links followed) looks like; nullopt when there is no such
// file. Errors: the system's, when it cannot be looked at otherwise; one
// that is no file (a directory, say), as std::filesystem::file_size.
std::expected<std::optional<FileLook>, std::error_code> look_at_file(const std::filesystem::path& file);

}  // namespace vesk
