#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/os_error.hpp"
#include "platform/child_process.hpp"

extern char** environ;

namespace vesk {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Both ends close on exec, so a child started by another thread at the same
// moment never inherits them (it would hold our pipes open).
std::expected<std::pair<Fd, Fd>, Error> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(posix_error(errno));
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

// Blocks SIGPIPE on the calling thread while we write to a child's stdin, and
// discards a SIGPIPE our own writes raised: a child that exits without
// reading its input must not take this process down.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set_, &saved_);
    sigset_t pending;
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    ::sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      ::sigtimedwait(&set_, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_{};
  sigset_t saved_{};
  bool was_pending_ = false;
};

int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;  // killed or dumped: the shell's convention
}

}  // namespace

struct Child::State {
  Fd in, out, err;  // our ends; `in` is open only while input remains
  std::string input;
  std::size_t written = 0;
  pid_t pid = 0;
  bool exited = false;  // waited for (without reaping): the id stays reserved
};

Child::Child(std::unique_ptr<State> state, std::uint32_t pid) : state_(std::move(state)), pid_(pid) {}

Child::Child(Child&& other) noexcept : state_(std::move(other.state_)), pid_(other.pid_) {}

Child::~Child() {
  if (!state_) return;
  if (!state_->exited) kill_tree();
  int status = 0;
  while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::expected<Child, Error> Child::start(const ChildSpec& request) {
  auto state = std::make_unique<State>();
  auto out = make_pipe();
  if (!out) return std::unexpected(out.error());
  std::pair<Fd, Fd> err, in;
  if (request.capture_stderr) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    err = std::move(*made);
  }
  if (request.input) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in = std::move(*made);
  }
  Fd null_device;
  if (!request.input || !request.capture_stderr) {
    null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_device.open()) return std::unexpected(posix_error(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, request.input ? in.first.get() : null_device.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out->second.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, request.capture_stderr ? err.second.get() : null_device.get(), 2);

  // The child leads a process group of its own, so kill_tree() reaches what it
  // starts; it gets an empty signal mask and SIGPIPE's default action whatever
  // this process has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attr, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &signals);

  std::vector<std::string> owned{request.program};
  owned.insert(owned.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // posix_spawnp reports a failed exec (missing or not executable) as its
  // result, not as an exit status of the child.
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(posix_error(rc));

  state->pid = pid;
  state->exited = false;
  state->out = std::move(out->first);
  state->err = std::move(err.first);
  if (request.input) {
    state->input = *request.input;
    state->in = std::move(in.second);
    ::fcntl(state->in.get(), F_SETFL, ::fcntl(state->in.get(), F_GETFL) | O_NONBLOCK);
  }
  return Child(std::move(state), static_cast<std::uint32_t>(pid));
}

void Child::kill_tree() const {
  // The group's id is the child's id; it cannot be reused while the child is
  // unreaped or any member of the group lives. Ids 0 and 1 would address this
  // process's own group or every process.
  if (state_ && state_->pid > 1) ::kill(-state_->pid, SIGKILL);
}

std::expected<ChildOutput, Error> Child::collect() {
  State& s = *state_;
  ChildOutput result;
  std::optional<SigpipeBlock> sigpipe;
  if (s.in.open()) sigpipe.emplace();
  if (s.in.open() && s.input.empty()) s.in.reset();

  // Reads what is there; false with `error` set when reading failed.
  auto drain = [](Fd& fd, std::string& into, int& error) {
    char buffer[16384];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      fd.reset();
    } else if (errno != EINTR && errno != EAGAIN) {
      error = errno;
    }
  };

  int error = 0;
  while (error == 0 && (s.in.open() || s.out.open() || s.err.open())) {
    pollfd fds[3];
    nfds_t count = 0;
    Fd* owners[3];
    auto watch = [&](Fd& fd, short events) {
      if (!fd.open()) return;
      fds[count] = pollfd{fd.get(), events, 0};
      owners[count++] = &fd;
    };
    watch(s.in, POLLOUT);
    watch(s.out, POLLIN);
    watch(s.err, POLLIN);
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    for (nfds_t i = 0; i < count && error == 0; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& fd = *owners[i];
      if (&fd == &s.out) {
        drain(fd, result.out, error);
      } else if (&fd == &s.err) {
        drain(fd, result.err, error);
      } else {
        const std::string_view rest = std::string_view(s.input).substr(s.written);
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n >= 0) s.written += static_cast<std::size_t>(n);
        // A failed write (the child closed its stdin) ends the input quietly.
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || s.written == s.input.size()) fd.reset();
      }
    }
  }
  if (error != 0) return std::unexpected(posix_error(error));

  siginfo_t info{};
  // WNOWAIT leaves the child unreaped so its id (and group id) cannot be
  // reused while a watchdog may still call kill_tree(); the destructor reaps.
  while (::waitid(P_PID, static_cast<id_t>(s.pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return std::unexpected(posix_error(errno));
  }
  s.exited = true;
  result.exit_code = exit_code_of(info);
  return result;
}

}  // namespace vesk
