#include "helpers/other_user.hpp"

namespace vesk::test {

std::vector<std::string> OtherUser::args_for(const std::filesystem::path& program,
                                             const std::vector<std::string>& args) const {
  std::vector<std::string> all = launcher_args;
  all.push_back(program.string());
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace vesk::test
