#include "base/text/text.hpp"

// On POSIX a name is a byte string; it is text when the bytes are UTF-8.

namespace vesk {

std::optional<std::string> path_to_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::string path_to_text_lossy(const std::filesystem::path& path) {
  return lossy_utf8(path.native());
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

}  // namespace vesk
