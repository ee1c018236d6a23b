#include <windows.h>

#include <string>

#include "platform/links.hpp"

namespace fs = std::filesystem;

// The C++ library's status queries follow reparse points here (it has no
// lstat), so its remove_all would walk into a junction and empty its target.
// Attributes read with GetFileAttributesW describe the entry itself.

namespace vesk {
namespace {

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Removes what it can below `dir`; whatever stays makes the removal of `dir` fail.
void remove_children(const fs::path& dir) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = (dir / L"*").native();
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    (void)remove_tree(dir / name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace

bool is_link(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_link(const fs::directory_entry& entry) { return is_link(entry.path()); }

bool remove_tree(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_gone(::GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // A directory link (junction, symbolic link) goes with RemoveDirectoryW
    // like an empty directory; only a real directory is entered.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) remove_children(path);
    return ::RemoveDirectoryW(path.c_str()) != 0 || is_gone(::GetLastError());
  }
  return ::DeleteFileW(path.c_str()) != 0 || is_gone(::GetLastError());
}

}  // namespace vesk
