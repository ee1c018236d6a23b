#include <system_error>

#include "platform/links.hpp"

namespace fs = std::filesystem;

namespace vesk {

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The listing's own record of the type is that of the entry itself, never
// of a link's target; only where it has none is the entry examined.
bool is_link(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec);
}

bool remove_tree(const fs::path& path) {
  // On POSIX systems remove_all works on lstat(): a link is unlinked, never entered.
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

}  // namespace vesk
