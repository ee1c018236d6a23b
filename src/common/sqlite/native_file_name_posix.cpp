#include "common/sqlite/native_file_name.hpp"

// On POSIX SQLite takes the path's own bytes.

namespace vesk::sqlite {

std::optional<std::string> native_file_name(const std::filesystem::path& file) { return file.native(); }

}  // namespace vesk::sqlite
