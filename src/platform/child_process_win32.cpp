/*
 * Runs a child process with its standard streams redirected and gathers its output. start resolves
 * the program, makes the pipes, and creates the process suspended so that it can join a job before
 * its first instruction runs. The State it fills then passes to collect, which feeds stdin, drains
 * stdout and stderr at the same time, and waits for the exit code. Until collect has read that
 * code, destroying the Child kills the process, through the job when there is one.
 */
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/os_error.hpp"
#include "base/text/wide.hpp"
#include "platform/child_process.hpp"
#include "platform/handle_win32.hpp"
#include "platform/windows_command_line.hpp"

namespace vesk {
namespace {

Error last_error() { return win32_error(::GetLastError()); }

// A pipe whose `child` end is inheritable and whose `ours` end is not.
struct Pipe {
  Handle ours, child;
};

// CreatePipe makes both ends inheritable, so the flag is then cleared on ours. With child_reads
// true (stdin) the child gets the read end and we keep the write end; with false it is the
// reverse.
std::expected<Pipe, Error> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &sa, 0)) return std::unexpected(last_error());
  Pipe pipe{Handle(child_reads ? write : read), Handle(child_reads ? read : write)};
  if (!::SetHandleInformation(pipe.ours.get(), HANDLE_FLAG_INHERIT, 0)) return std::unexpected(last_error());
  return pipe;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A dot counts only in the last path component: "run.bat" has an extension, "C:\tools.d\run" has
// none because a separator follows its last dot.
bool has_extension(std::wstring_view name) {
  const auto dot = name.find_last_of(L'.');
  return dot != std::wstring_view::npos && name.find_first_of(L"\\/", dot) == std::wstring_view::npos;
}

// The executable for `program`: a path is taken as it stands, a bare name is
// looked up in the directories of PATH only (never the current directory);
// ".exe" is tried when the name has no extension.
std::optional<std::wstring> resolve_program(const std::wstring& program) {
  auto candidate = [](const std::wstring& path) -> std::optional<std::wstring> {
    if (is_file(path)) return path;
    if (!has_extension(path) && is_file(path + L".exe")) return path + L".exe";
    return std::nullopt;
  };
  if (program.empty()) return std::nullopt;
  // A colon also marks a path, so a drive-relative name such as "C:tool" is not searched for in
  // PATH.
  if (program.find_first_of(L"\\/:") != std::wstring::npos) return candidate(program);

  // Asked with no buffer, the call returns the size including the terminator; the second call
  // returns the length without it, which trims the string.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
  std::size_t begin = 0;
  // The last entry ends at path.size(), which moves begin one past it and stops the loop.
  // "C:\a;C:\b" has 9 characters: the entries start at 0 and 5, then begin is 10.
  while (begin <= path.size()) {
    std::size_t end = path.find(L';', begin);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(begin, end - begin);
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    // An empty entry, as in "a;;b", is skipped: joined with the name it would leave the bare name,
    // which Windows resolves against the current directory.
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      if (auto found = candidate(dir + program)) return found;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

std::wstring command_line(const ChildSpec& request) {
  // The first word is parsed by other rules (no escapes), so it is quoted
  // plainly; a program name cannot hold a quote.
  std::wstring line = L"\"" + wide(request.program) + L"\"";
  for (const auto& arg : request.args) {
    line += L' ';
    append_windows_argument<wchar_t>(line, wide(arg));
  }
  return line;
}

// Reads `pipe` to its end; 0, or the error that stopped the reading.
DWORD read_all(HANDLE pipe, std::string& into) {
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD error = ::GetLastError();
      // A broken pipe means that every write end has been closed, which is the normal end of a
      // child's output.
      return error == ERROR_BROKEN_PIPE ? 0 : error;
    }
    if (n == 0) return 0;
    into.append(buffer, n);
  }
}

}  // namespace

struct Child::State {
  Handle process, job;  // no job when the system refused one
  Handle in, out, err;  // our ends
  std::string input;
  // Set by collect once the exit code is known; the destructor leaves the process alone from then
  // on.
  bool exited = false;
};

Child::Child(std::unique_ptr<State> state, std::uint32_t pid) : state_(std::move(state)), pid_(pid) {}

// The moved-from Child is left with a null state_, which the destructor and kill_tree both check
// for.
Child::Child(Child&& other) noexcept : state_(std::move(other.state_)), pid_(other.pid_) {}

Child::~Child() {
  if (state_ && !state_->exited) kill_tree();
}

std::expected<Child, Error> Child::start(const ChildSpec& request) {
  const auto program = resolve_program(wide(request.program));
  if (!program) return std::unexpected(win32_error(ERROR_FILE_NOT_FOUND));

  auto out = make_pipe(false);
  if (!out) return std::unexpected(out.error());
  // These stay without handles when not requested; collect tests open() on our ends to decide
  // which threads it needs.
  Pipe err, in;
  if (request.capture_stderr) {
    auto made = make_pipe(false);
    if (!made) return std::unexpected(made.error());
    err = std::move(*made);
  }
  if (request.input) {
    auto made = make_pipe(true);
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
  }
  // Stands in for a missing input, where the child reads end of file at once, and for an
  // uncaptured stderr, which is discarded. One handle opened for both reading and writing serves
  // the two roles.
  Handle null_device;
  if (!request.input || !request.capture_stderr) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    null_device = Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &sa, OPEN_EXISTING, 0, nullptr));
    if (!null_device.open()) return std::unexpected(last_error());
  }

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(info);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = request.input ? in.child.get() : null_device.get();
  info.StartupInfo.hStdOutput = out->child.get();
  info.StartupInfo.hStdError = request.capture_stderr ? err.child.get() : null_device.get();

  // Only these handles are inherited, so a child started by another thread at
  // the same moment cannot hold our pipes open.
  std::vector<HANDLE> inherited{info.StartupInfo.hStdInput, info.StartupInfo.hStdOutput};
  // With neither input nor captured stderr, both are the same NUL handle, which is listed once.
  if (info.StartupInfo.hStdError != info.StartupInfo.hStdInput) inherited.push_back(info.StartupInfo.hStdError);
  // This first call is expected to fail; it only reports how many bytes the list needs.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return std::unexpected(last_error());
  // The list keeps a pointer to the handle array, not a copy, so inherited must stay alive and
  // unchanged until the list is deleted.
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    // Taken before the cleanup call, which could overwrite the thread's last error.
    const Error error = last_error();
    ::DeleteProcThreadAttributeList(list);
    return std::unexpected(error);
  }
  info.lpAttributeList = list;

  // CreateProcessW may write into the command line it is given, so it needs a mutable buffer.
  std::wstring line = command_line(request);
  PROCESS_INFORMATION created{};
  // Suspended until it is in the job, so nothing it starts escapes the job.
  const BOOL ok = ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT,
                                   nullptr, nullptr, &info.StartupInfo, &created);
  const Error start_error = ok ? Error() : last_error();
  ::DeleteProcThreadAttributeList(list);
  if (!ok) return std::unexpected(start_error);

  auto state = std::make_unique<State>();
  state->process = Handle(created.hProcess);
  Handle thread(created.hThread);
  state->job = Handle(::CreateJobObjectW(nullptr, nullptr));
  // Without a job the child still runs, but kill_tree then reaches only the process itself, not
  // its descendants.
  if (state->job.open() && !::AssignProcessToJobObject(state->job.get(), state->process.get())) state->job.reset();
  if (::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    // No Child exists yet to clean up, so the still suspended process is ended here.
    const Error error = last_error();
    ::TerminateProcess(state->process.get(), 1);
    return std::unexpected(error);
  }
  // Only our ends move into the state. The child's ends stay in the locals and go when start
  // returns; a write end kept in this process would stop read_all from ever seeing the end of the
  // output.
  state->out = std::move(out->ours);
  state->err = std::move(err.ours);
  if (request.input) {
    state->in = std::move(in.ours);
    state->input = *request.input;
  }
  return Child(std::move(state), created.dwProcessId);
}

// The job takes the descendants too; the direct call covers a child without one. Failures, such as
// a process that has already ended, are ignored.
void Child::kill_tree() const {
  if (!state_) return;
  if (state_->job.open()) ::TerminateJobObject(state_->job.get(), 1);
  ::TerminateProcess(state_->process.get(), 1);
}

std::expected<ChildOutput, Error> Child::collect() {
  State& s = *state_;
  ChildOutput result;
  // Anonymous pipes cannot be polled, so stdin and stderr get a thread each
  // while this thread reads stdout.
  std::thread writer, err_reader;
  DWORD err_error = 0;
  // Must run before each return once a thread may have started: the threads use locals by
  // reference, and destroying a joinable std::thread terminates the program.
  auto join = [&] {
    if (writer.joinable()) writer.join();
    if (err_reader.joinable()) err_reader.join();
  };
  try {
    if (s.in.open()) {
      writer = std::thread([&s] {
        std::string_view rest = s.input;
        while (!rest.empty()) {
          DWORD n = 0;
          // WriteFile takes a 32-bit count, so input goes in pieces of at most 1 MiB: 2.5 MiB
          // takes writes of 1, 1 and 0.5 MiB when each is accepted whole.
          const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 20));
          if (!::WriteFile(s.in.get(), rest.data(), chunk, &n, nullptr)) break;  // the child stopped reading
          rest.remove_prefix(n);
        }
        // Closing our end, also after a failed write, is what lets the child see the end of its
        // input.
        s.in.reset();
      });
    }
    if (s.err.open()) err_reader = std::thread([&] { err_error = read_all(s.err.get(), result.err); });
  } catch (const std::system_error& e) {
    // Starting a thread can throw while the writer is already blocked on a full pipe; killing the
    // child breaks that pipe, so the join can finish.
    kill_tree();
    join();
    return std::unexpected(Error(e.what()));
  }
  const DWORD out_error = read_all(s.out.get(), result.out);
  if (out_error != 0) kill_tree();  // unblocks the other threads
  join();
  s.out.reset();
  s.err.reset();
  if (out_error != 0) return std::unexpected(win32_error(out_error));
  if (err_error != 0) return std::unexpected(win32_error(err_error));

  // The end of stdout does not prove an exit, since a child can close it and keep running. A
  // failure from here on leaves exited false, so the destructor still kills.
  if (::WaitForSingleObject(s.process.get(), INFINITE) != WAIT_OBJECT_0) return std::unexpected(last_error());
  DWORD code = 0;
  if (!::GetExitCodeProcess(s.process.get(), &code)) return std::unexpected(last_error());
  s.exited = true;
  // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace vesk
