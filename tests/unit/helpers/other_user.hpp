#pragma once
// Starting a test's child as another user of the machine, where the tests
// can: running as root on Linux, as the user "nobody", through setpriv or
// runuser. Elsewhere the reason why not, for the test to skip with.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

struct OtherUser {
  std::filesystem::path launcher;
  std::vector<std::string> launcher_args;  // the program and its arguments follow these

  std::vector<std::string> args_for(const std::filesystem::path& program, const std::vector<std::string>& args) const;
};

std::expected<OtherUser, std::string> other_user();

}  // namespace vesk::test
