#include "helpers/vesk_program.hpp"

namespace fs = std::filesystem;

namespace vesk::test {

std::string lines(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

VeskProgram::Started VeskProgram::start(const std::vector<std::string>& args,
                                        const std::optional<std::string>& input) {
  const int n = runs_++;
  const fs::path io = home() / "io" / std::to_string(n);
  fs::create_directories(io);
  StandardFiles files{.input = std::nullopt, .output = io / "out", .error = io / "err"};
  if (input) {
    write_file(io / "in", *input);
    files.input = io / "in";
  }
  return Started{ChildProcess::start(VESK_PROGRAM, args, files), n};
}

VeskProgram::Run VeskProgram::output_of(Started& started) {
  Run run;
  run.status = started.child.wait();
  const fs::path io = home() / "io" / std::to_string(started.n);
  run.out = lines(read_file(io / "out").value_or("(none)"));
  run.err = lines(read_file(io / "err").value_or("(none)"));
  return run;
}

VeskProgram::Run VeskProgram::vesk(const std::vector<std::string>& args, const std::optional<std::string>& input) {
  Started started = start(args, input);
  return output_of(started);
}

}  // namespace vesk::test
