#include <sys/wait.h>

#include <cstdlib>

#include "helpers/run_vesk.hpp"
#include "helpers/temp_home.hpp"

namespace vesk::test {

VeskRun run_vesk(const std::string& arguments) {
  const std::filesystem::path dir = make_scratch_dir("vesk-run");
  const std::string command = std::string("'") + VESK_PROGRAM + "' " + arguments + " >'" +
                              (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int raw = std::system(command.c_str());
  VeskRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(dir / "out").value_or("");
  run.err = read_file(dir / "err").value_or("");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return run;
}

}  // namespace vesk::test
