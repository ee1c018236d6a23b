#include <windows.h>

#include "platform/file_links.hpp"

namespace fs = std::filesystem;

namespace vesk {

// The standard library's status queries follow every reparse point here, so
// the attribute is read directly.
bool is_link(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A directory link or junction is removed with RemoveDirectoryW, a file link
// with DeleteFileW; both act on the link and leave the target alone, even
// when the target is missing.
void remove_link(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::RemoveDirectoryW(path.c_str());
  } else {
    ::DeleteFileW(path.c_str());
  }
}

}  // namespace vesk
