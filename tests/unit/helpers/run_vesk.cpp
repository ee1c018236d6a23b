#include "helpers/run_vesk.hpp"

#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk::test {
namespace {

std::string with_line_feeds(std::string text) {
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace

VeskProcess VeskProcess::start(const std::vector<std::string>& args, const std::optional<std::string>& input) {
  return start(VESK_PROGRAM, args, input);
}

VeskProcess VeskProcess::start(const fs::path& program, const std::vector<std::string>& args,
                               const std::optional<std::string>& input) {
  fs::path io = make_scratch_dir("vesk-run");
  StandardFiles files{.input = std::nullopt, .output = io / "out", .error = io / "err"};
  if (input) {
    write_file(io / "in", *input);
    files.input = io / "in";
  }
  ChildProcess child = ChildProcess::start(program, args, files);
  return VeskProcess(std::move(io), std::move(child));
}

VeskProcess::VeskProcess(VeskProcess&& other) noexcept
    : io_(std::exchange(other.io_, {})), child_(std::move(other.child_)) {}

VeskProcess::~VeskProcess() {
  if (io_.empty()) return;  // moved from
  child_.kill_and_reap();   // before its files go
  std::error_code ec;
  fs::remove_all(io_, ec);
}

VeskRun VeskProcess::finish() {
  VeskRun run;
  run.status = child_.wait();
  run.out = with_line_feeds(read_file(io_ / "out").value_or("<unreadable>"));
  run.err = with_line_feeds(read_file(io_ / "err").value_or("<unreadable>"));
  return run;
}

VeskRun run_vesk(const std::vector<std::string>& args, const std::optional<std::string>& input) {
  return VeskProcess::start(args, input).finish();
}

VeskRun run_vesk_at(const fs::path& program, const std::vector<std::string>& args) {
  return VeskProcess::start(program, args, std::nullopt).finish();
}

}  // namespace vesk::test
