/*
 * Deletes a tree depth first, ignoring failures.
 */
#include <system_error>
#include <vector>

#include "platform/file_links.hpp"

namespace fs = std::filesystem;

namespace vesk {

void remove_tree(const fs::path& path) {
  // Tested first because is_directory follows links and would lead into the target.
  if (is_link(path)) {
    remove_link(path);
    return;
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // Collect first: removing entries while iterating is unspecified.
    std::vector<fs::path> children;
    fs::directory_iterator it(path, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const fs::path& child : children) remove_tree(child);
  }
  // Takes a plain file, or the directory emptied above.
  fs::remove(path, ec);
}

}  // namespace vesk
