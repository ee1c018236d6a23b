#pragma once
// The home root and its standing directories. Every call reads the environment
// afresh and creates the directory when nothing exists there; a directory that
// cannot be created ends the program (see fatal()).

#include <filesystem>
#include <string_view>

namespace vesk {

// ZANT_HOME when set to non-empty text; otherwise the per-user default:
// Windows: %LOCALAPPDATA%\zant, else %USERPROFILE%\AppData\Local\zant;
// POSIX:   $XDG_DATA_HOME/zant (when absolute), else $HOME/.local/share/zant.
std::filesystem::path home_root();
std::filesystem::path veskery_dir();   // <home>/veskery
std::filesystem::path tracked_dir();   // <home>/psyches/tracked
std::filesystem::path status_dir();    // <home>/status

// Creates `path` with its parents when nothing exists there (a metadata query
// fails); ends the program with "<message>: <os error>" when that fails.
// Something that exists, directory or not, is left as it is.
void ensure_dir(const std::filesystem::path& path, std::string_view message);

}  // namespace vesk
