#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "platform/environment.hpp"
#include "platform/handle_win32.hpp"
#include "platform/private_files_native.hpp"
#include "platform/token_user_win32.hpp"

namespace fs = std::filesystem;

// %LOCALAPPDATA% is private to its user already, and what is made under it
// inherits that. Anywhere else (a ZANT_HOME on a shared drive, say) a new
// directory gets a protected DACL of its own: full control for the user,
// SYSTEM and Administrators, inherited by everything made inside it.

namespace vesk::native {
namespace {

struct LocalFreeDeleter {
  void operator()(void* memory) const { ::LocalFree(memory); }
};

bool same_component(const fs::path& a, const fs::path& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Whether `dir` lies inside %LOCALAPPDATA% (names compared as Windows does, ignoring case).
bool under_local_app_data(const fs::path& dir) {
  const auto local = env_var("LOCALAPPDATA");
  if (!local || local->empty()) return false;
  std::error_code ec;
  const fs::path base = fs::absolute(path_from_text(*local), ec).lexically_normal();
  if (ec) return false;
  const fs::path inner = fs::absolute(dir, ec).lexically_normal();
  if (ec) return false;
  auto at = inner.begin();
  for (const fs::path& part : base) {
    if (part.empty()) continue;  // a trailing separator
    if (at == inner.end() || !same_component(part, *at)) return false;
    ++at;
  }
  return true;
}

// The calling user's SID in its string form ("S-1-5-21-...").
std::expected<std::wstring, Error> user_sid_text() {
  const auto sid = process_user_sid(::GetCurrentProcess());
  if (!sid) return std::unexpected(sid.error());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(const_cast<unsigned char*>(sid->data()), &text)) {
    return std::unexpected(win32_error(::GetLastError()));
  }
  const std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return std::wstring(text);
}

using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// Protected (nothing inherited from above); each entry inherited by files
// and directories below.
std::expected<SecurityDescriptor, Error> private_descriptor() {
  auto sid = user_sid_text();
  if (!sid) return std::unexpected(sid.error());
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return std::unexpected(win32_error(::GetLastError()));
  }
  return SecurityDescriptor(descriptor);
}

bool already_there(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// How long a replace waits for a file held open by another process.
constexpr std::chrono::milliseconds kRenameWaitMax{500};
constexpr std::chrono::milliseconds kRenamePauseMax{16};

}  // namespace

std::expected<bool, Error> make_private_directory(const fs::path& dir) {
  std::optional<SecurityDescriptor> descriptor;
  if (!under_local_app_data(dir)) {
    auto made = private_descriptor();
    if (!made) return std::unexpected(made.error());
    descriptor = std::move(*made);
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor ? descriptor->get() : nullptr, FALSE};
  if (!::CreateDirectoryW(dir.c_str(), descriptor ? &attributes : nullptr)) {
    const DWORD error = ::GetLastError();
    if (already_there(error)) return false;
    return std::unexpected(win32_error(error));
  }
  return true;
}

std::expected<bool, Error> create_new_private_file(const fs::path& path, std::string_view content) {
  // CREATE_NEW fails on any entry at the name, a reparse point included; the
  // new file takes its directory's inherited access.
  // Shared like any file SQLite opens: another process may open a new
  // database the moment it exists.
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.open()) {
    const DWORD error = ::GetLastError();
    if (already_there(error)) return false;
    return std::unexpected(win32_error(error));
  }
  while (!content.empty()) {
    const DWORD chunk = content.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!::WriteFile(file.get(), content.data(), chunk, &written, nullptr)) {
      const DWORD error = ::GetLastError();
      file.reset();
      ::DeleteFileW(path.c_str());
      return std::unexpected(win32_error(error));
    }
    content.remove_prefix(written);
  }
  return true;
}

// A file takes its directory's inherited access, as any new file there does.
std::expected<bool, Error> create_new_file_like(const fs::path& path, std::string_view content, const fs::path&) {
  return create_new_private_file(path, content);
}

std::expected<void, Error> rename_over(const fs::path& from, const fs::path& to) {
  // A file another process has open without sharing its deletion (a reader
  // of info.json or of the presence mirror, for the moment of its read)
  // cannot be replaced: tried again for a while. A directory in the way
  // refuses the same way, for good, and is not waited for.
  std::chrono::milliseconds pause{1}, waited{0};
  while (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool held = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!held || waited >= kRenameWaitMax) return std::unexpected(win32_error(error));
    ::Sleep(static_cast<DWORD>(pause.count()));
    waited += pause;
    pause = std::min(pause * 2, kRenamePauseMax);
  }
  return {};
}

// The access of a directory that exists is its owner's business on Windows:
// %LOCALAPPDATA% is private already, and a DACL the user chose elsewhere is
// not replaced.
std::expected<bool, Error> restrict_directory(const fs::path&) { return false; }

}  // namespace vesk::native
