#include <windows.h>

#include <system_error>

#include "base/os_error.hpp"
#include "base/text/text.hpp"
#include "base/text/wide.hpp"
#include "platform/hand_over.hpp"
#include "platform/handle_win32.hpp"
#include "platform/stop_requests.hpp"
#include "platform/windows_command_line.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// How long a child that was asked to stop has to end before it is ended:
// within what the system allows a handler for a closing console.
constexpr DWORD kStopGraceMs = 4000;

}  // namespace

std::optional<fs::path> companion_program(std::string_view name) {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return std::nullopt;
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  fs::path program = fs::path(self).parent_path() / fs::path(std::string(name) + ".exe");
  std::error_code ec;
  if (!fs::is_regular_file(program, ec)) return std::nullopt;
  return program;
}

std::expected<int, Error> hand_over(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const std::string& arg : args) {
    line += L' ';
    append_windows_argument<wchar_t>(line, wide(arg));
  }
  // A group of its own, so that a stop request is passed on as Ctrl-Break to
  // it alone; a job that ends it should this process end first.
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.open()) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  catch_stop_requests();
  if (!::CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &info)) {
    return std::unexpected(win32_error(::GetLastError()).with_context("cannot start " + path_to_text_lossy(program) + ": "));
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  if (job.open()) ::AssignProcessToJobObject(job.get(), process.get());
  bool passed_on = false;
  DWORD stop_asked_at = 0;
  while (::WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT) {
    if (!stop_requested()) continue;
    if (!passed_on) {
      ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info.dwProcessId);
      passed_on = true;
      stop_asked_at = ::GetTickCount();
    } else if (::GetTickCount() - stop_asked_at > kStopGraceMs) {
      ::TerminateProcess(process.get(), 1);
    }
  }
  DWORD code = 1;
  ::GetExitCodeProcess(process.get(), &code);
  stop_completed();
  return static_cast<int>(code);
}

}  // namespace vesk
