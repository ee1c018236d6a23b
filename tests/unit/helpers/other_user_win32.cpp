#include "helpers/other_user.hpp"

namespace vesk::test {

std::expected<OtherUser, std::string> other_user() {
  return std::unexpected("the tests cannot start a process as another user on Windows");
}

}  // namespace vesk::test
