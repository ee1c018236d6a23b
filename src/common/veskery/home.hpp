#pragma once
// The home root and its standing directories. Every call reads the environment
// afresh and creates the directory when nothing exists there; a directory that
// cannot be created ends the program (see fatal()).

#include <filesystem>
#include <optional>
#include <string_view>

namespace vesk {

// ZANT_HOME when set to non-empty text; otherwise the per-user default:
// Windows: %LOCALAPPDATA%\zant, else %USERPROFILE%\AppData\Local\zant;
// POSIX:   $XDG_DATA_HOME/zant (when absolute), else $HOME/.local/share/zant.
std::filesystem::path home_root();
std::filesystem::path veskery_dir();   // <home>/veskery
std::filesystem::path tracked_dir();   // <home>/psyches/tracked
std::filesystem::path status_dir();    // <home>/status
// Where home_root() is, without creating it: for watchers that wait for it.
std::filesystem::path located_home_root();
// <home>/settings.json, where its readers look for it: found as home_root()
// is, but nothing is created (a home without one reads its defaults).
std::filesystem::path settings_file();

// The veskery directory when it exists as a directory, found as veskery_dir()
// finds it but without creating anything: for readers that must leave a home
// untouched when there is nothing to read.
std::optional<std::filesystem::path> existing_veskery_dir();

// Creates `path` with its parents, private to the user, when nothing exists
// there (a metadata query fails); ends the program with "<message>: <os error>"
// when that fails. Something that exists, directory or not, is left as it is.
void ensure_dir(const std::filesystem::path& path, std::string_view message);

}  // namespace vesk
