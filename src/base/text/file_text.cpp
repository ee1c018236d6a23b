#include <fstream>
#include <system_error>

#include "base/text/text.hpp"

namespace vesk {

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  // A directory opens on some systems and then reads as empty; only regular
  // files count.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  if (!is_valid_utf8(content)) return std::nullopt;
  return content;
}

}  // namespace vesk
