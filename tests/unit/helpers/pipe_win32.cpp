#include <windows.h>

#include "helpers/pipe.hpp"

namespace vesk::test {

Pipe make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return {};
  // Only the child's end may be inherited.
  ::SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT, 0);
  return Pipe{reinterpret_cast<std::intptr_t>(read_end), reinterpret_cast<std::intptr_t>(write_end)};
}

std::size_t read_pipe(std::intptr_t end, char* buffer, std::size_t capacity) {
  DWORD got = 0;
  if (!::ReadFile(reinterpret_cast<HANDLE>(end), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return 0;
  return got;
}

bool write_pipe(std::intptr_t end, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(end), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

void close_pipe_end(std::intptr_t& end) {
  if (end != -1 && end != 0) ::CloseHandle(reinterpret_cast<HANDLE>(end));
  end = -1;
}

}  // namespace vesk::test
