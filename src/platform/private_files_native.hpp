#pragma once
// Internal to private_files: the per-platform steps (private_files_*.cpp).

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vesk::native {

// Makes one private directory; false when something already stands at `dir`.
std::expected<bool, Error> make_private_directory(const std::filesystem::path& dir);

// Creates a new private file holding `content`, never through a link; false
// when something already stands at `path`.
std::expected<bool, Error> create_new_private_file(const std::filesystem::path& path, std::string_view content);

// Creates a new file holding `content`, never through a link, with the
// access of the regular file at `like` or, when there is none, an ordinary
// new file's; false when something already stands at `path`.
std::expected<bool, Error> create_new_file_like(const std::filesystem::path& path, std::string_view content,
                                                const std::filesystem::path& like);

// Narrows an existing directory (not a link) to its owner; false when it was
// private already.
std::expected<bool, Error> restrict_directory(const std::filesystem::path& dir);

// Renames `from` over `to`, replacing the entry at `to` (a link is replaced, not followed).
std::expected<void, Error> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vesk::native
