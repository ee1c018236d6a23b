#pragma once
// Internal to the SQLite wrapper: a path as SQLite's open expects it, one
// definition per platform (native_file_name_*.cpp).

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::sqlite {

// The bytes SQLite opens `file` by; nullopt when the path has no such form.
std::optional<std::string> native_file_name(const std::filesystem::path& file);

}  // namespace vesk::sqlite
