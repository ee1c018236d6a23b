#include <windows.h>

#include <gtest/gtest.h>

#include "base/text/text.hpp"
#include "helpers/child.hpp"
#include "platform/windows_command_line.hpp"

namespace vesk::test {
namespace {

// One argument more on a command line.
void append_argument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  append_windows_argument<wchar_t>(line, arg);
}

// An inheritable handle on `file` (or the null device) for one standard stream.
HANDLE open_standard_file(const std::optional<std::filesystem::path>& file, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE handle = ::CreateFileW(file ? file->c_str() : L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                      write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "cannot open " << (file ? path_to_text_lossy(*file) : "NUL");
  return handle;
}

}  // namespace

ChildProcess ChildProcess::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const StandardFiles* files, const StandardPipes* pipes) {
  std::wstring line;
  append_argument(line, program.native());
  for (const auto& arg : args) append_argument(line, path_from_text(arg).native());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = files != nullptr ? sizeof startup : sizeof startup.StartupInfo;
  HANDLE streams[3] = {};
  std::vector<char> attributes;
  if (files != nullptr) {
    streams[0] = pipes != nullptr ? reinterpret_cast<HANDLE>(pipes->input) : open_standard_file(files->input, false);
    streams[1] = pipes != nullptr ? reinterpret_cast<HANDLE>(pipes->output) : open_standard_file(files->output, true);
    streams[2] = open_standard_file(files->error, true);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = streams[0];
    startup.StartupInfo.hStdOutput = streams[1];
    startup.StartupInfo.hStdError = streams[2];
    // The child inherits these three handles and no other.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    ::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
    ::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams,
                                sizeof streams, nullptr, nullptr);
  }
  PROCESS_INFORMATION info{};
  // Without files no handles are inherited: a child that outlives its test
  // must not hold the test runner's output pipes open. Nor does it get a
  // console: under Wine a console of its own is served by a conhost process
  // that inherits this process's standard error, and one that misses its
  // client's end lingers, keeping the runner waiting for the test's output.
  const DWORD flags = DETACHED_PROCESS | (files != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0);
  // Wine now and then fails a start under load with its internal error; a
  // second try starts the process.
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
    ok = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, files != nullptr, flags, nullptr, nullptr,
                          &startup.StartupInfo, &info);
    if (!ok && ::GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  const DWORD start_error = ok ? 0 : ::GetLastError();
  if (files != nullptr) {
    ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    // The pipe ends stay the caller's to close.
    if (pipes == nullptr) {
      ::CloseHandle(streams[0]);
      ::CloseHandle(streams[1]);
    }
    ::CloseHandle(streams[2]);
  }
  ChildProcess child;
  EXPECT_TRUE(ok) << "cannot start " << path_to_text_lossy(program) << ": error " << start_error;
  if (ok) {
    ::CloseHandle(info.hThread);
    child.pid_ = info.dwProcessId;
    child.handle_ = info.hProcess;
    child.reaped_ = false;
  }
  return child;
}

void ChildProcess::kill_and_reap() {
  if (reaped_) return;
  ::TerminateProcess(handle_, 1);
  wait();
}

bool ChildProcess::end_if_running() {
  if (reaped_) return false;
  constexpr UINT kEndedHere = 143;
  ::TerminateProcess(handle_, kEndedHere);  // fails on a process that has already ended
  return wait() == static_cast<int>(kEndedHere);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  if (reaped_) return -1;
  if (::WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  return wait();
}

int ChildProcess::wait() {
  if (reaped_) return -1;
  ::WaitForSingleObject(handle_, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(handle_, &code);
  // While this handle is open the ended process still counts as alive.
  ::CloseHandle(handle_);
  handle_ = nullptr;
  reaped_ = true;
  // Windows drops the process object with its last handle. Wine keeps it
  // openable for about half a second more, until the wineserver has seen the
  // Unix process go; a test that asks about the id right away must not see it.
  const ULONGLONG deadline = ::GetTickCount64() + 10'000;
  while (HANDLE lingering = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid_)) {
    ::CloseHandle(lingering);
    if (::GetTickCount64() > deadline) {
      ADD_FAILURE() << "process " << pid_ << " can still be opened 10 s after it ended";
      break;
    }
    ::Sleep(10);
  }
  return static_cast<int>(code);
}

bool running_under_wine() {
  // Wine's own ntdll exports its version; Windows' does not.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vesk::test
