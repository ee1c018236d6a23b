// A stand-in for git and a general test child. Tests copy it into a scratch
// directory as "git" and put that first on PATH. The first argument picks what
// it does:
//   args            prints each further argument on a line of its own, in brackets
//   cat             copies stdin to stdout
//   flood <n>       writes n bytes to stdout and n to stderr, interleaved
//   fail            writes a message framed by white space to stderr, exits 3
//   bytes           prints text with bytes that are not UTF-8
//   blank           prints only white space
//   exit <n>        exits with status n
//   hang <file>     starts a copy of itself that sleeps, writes "<own pid> <copy's pid>"
//                   to <file>, then sleeps; both hold stdout and stderr open
//   sleep           sleeps for ten minutes
//   spawn <file> <program> <args...>
//                   starts the program on its own standard streams, writes the
//                   program's pid to <file>, then sleeps: a parent to be killed
// With VESK_FAKE_GIT_LOG and VESK_FAKE_GIT_FORWARD set (POSIX only), it instead
// appends its arguments as one line to the log and runs the program named by
// VESK_FAKE_GIT_FORWARD in its place. With VESK_FAKE_GIT_ANSWER set, it prints
// that value on a line, whatever it is asked, as git prints an answer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

void sleep_long() { std::this_thread::sleep_for(std::chrono::minutes(10)); }

long own_pid() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(::getpid());
#endif
}

// Starts this program again with "sleep"; returns the copy's id. The copy
// inherits stdout and stderr.
long start_sleeping_copy(const char* argv0) {
#ifdef _WIN32
  (void)argv0;
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const intptr_t handle = _spawnl(_P_NOWAIT, self, "fake-git", "sleep", nullptr);
  return handle == -1 ? -1 : static_cast<long>(GetProcessId(reinterpret_cast<HANDLE>(handle)));
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp(argv0, argv0, "sleep", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  return static_cast<long>(pid);
#endif
}

// Starts `program` with `args` on this process's standard streams; its pid, or -1.
long start_child(const std::string& program, const std::vector<std::string>& args) {
#ifdef _WIN32
  std::vector<const char*> argv{program.c_str()};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const intptr_t handle = _spawnv(_P_NOWAIT, program.c_str(), argv.data());
  return handle == -1 ? -1 : static_cast<long>(GetProcessId(reinterpret_cast<HANDLE>(handle)));
#else
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::_Exit(127);
  }
  return static_cast<long>(pid);
#endif
}

// The arguments as UTF-8. Windows hands `argv` over in the ANSI code page,
// which cannot hold every character; the wide command line can, as git reads it.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  ::LocalFree(wide);
  return args;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

int forward(int argc, char** argv, const char* log, const char* program) {
  {
    std::ofstream out(log, std::ios::app);
    for (int i = 1; i < argc; ++i) out << (i > 1 ? " " : "") << argv[i];
    out << '\n';
  }
#ifdef _WIN32
  (void)program;
  std::cerr << "forwarding is not supported on Windows\n";
  return 2;
#else
  argv[0] = const_cast<char*>(program);
  ::execv(program, argv);
  std::perror("execv");
  return 127;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  const char* log = std::getenv("VESK_FAKE_GIT_LOG");
  const char* target = std::getenv("VESK_FAKE_GIT_FORWARD");
  if (log != nullptr && target != nullptr) return forward(argc, argv, log, target);
  if (const char* answer = std::getenv("VESK_FAKE_GIT_ANSWER")) {
    std::cout << answer << '\n';
    return 0;
  }

  const std::vector<std::string> args = utf8_arguments(argc, argv);
  const std::string_view mode = args.size() > 1 ? std::string_view(args[1]) : "";
  if (mode == "args") {
    for (std::size_t i = 2; i < args.size(); ++i) std::cout << '[' << args[i] << "]\n";
  } else if (mode == "cat") {
    std::cout << std::cin.rdbuf();
  } else if (mode == "flood" && args.size() > 2) {
    const long total = std::strtol(args[2].c_str(), nullptr, 10);
    const std::string chunk(4096, 'x');
    for (long done = 0; done < total; done += static_cast<long>(chunk.size())) {
      std::cout.write(chunk.data(), static_cast<std::streamsize>(std::min<long>(4096, total - done)));
      std::cerr.write(chunk.data(), static_cast<std::streamsize>(std::min<long>(4096, total - done)));
    }
  } else if (mode == "fail") {
    std::cerr << "\n  fatal: not a git repository (or any parent)\t\n";
    return 3;
  } else if (mode == "bytes") {
    std::cout << "ok \xFF\xFE end\n";
  } else if (mode == "blank") {
    std::cout << " \t\r\n\xC2\xA0\xE3\x80\x80\n";
  } else if (mode == "exit" && args.size() > 2) {
    return std::atoi(args[2].c_str());
  } else if (mode == "hang" && args.size() > 2) {
    const long copy = start_sleeping_copy(argv[0]);
    std::ofstream(std::filesystem::path(std::u8string(args[2].begin(), args[2].end()))) << own_pid() << ' ' << copy << '\n';
    sleep_long();
  } else if (mode == "spawn" && args.size() > 3) {
    const long child = start_child(args[3], std::vector<std::string>(args.begin() + 4, args.end()));
    std::ofstream(std::filesystem::path(std::u8string(args[2].begin(), args[2].end()))) << child << '\n';
    sleep_long();
  } else if (mode == "sleep") {
    sleep_long();
  } else {
    std::cerr << "fake git: unknown mode\n";
    return 2;
  }
  return 0;
}
