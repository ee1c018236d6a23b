#include "base/text/text.hpp"

namespace vesk {

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  return path_to_text(path.filename());
}

}  // namespace vesk
