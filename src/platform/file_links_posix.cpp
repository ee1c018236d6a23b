#include <system_error>

#include "platform/file_links.hpp"

namespace fs = std::filesystem;

namespace vesk {

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

void remove_link(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);  // unlink: the link goes, its target stays
}

}  // namespace vesk
