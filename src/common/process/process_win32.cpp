#include <windows.h>

#include "common/process/process.hpp"

namespace vesk {

bool process_alive(std::uint32_t pid) {
  HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (handle == nullptr) return false;
  ::CloseHandle(handle);
  return true;
}

void terminate_process(std::uint32_t pid) {
  HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
  if (handle == nullptr) return;
  ::TerminateProcess(handle, 1);
  ::CloseHandle(handle);
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

}  // namespace vesk
