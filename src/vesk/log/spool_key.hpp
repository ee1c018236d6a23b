#pragma once
// How the search index names a spool (internal to the log module): its
// directory made absolute, as text. Every row and stamp of the index is kept
// under it.

#include <filesystem>
#include <string>
#include <system_error>

#include "base/text/text.hpp"

namespace vesk {

inline std::string spool_key(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  return path_to_text_lossy(ec ? dir : absolute);
}

}  // namespace vesk
