#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "helpers/other_user.hpp"

namespace fs = std::filesystem;

namespace vesk::test {
namespace {

std::optional<fs::path> find_program(const char* name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const fs::path path = fs::path(dir) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

}  // namespace

std::expected<OtherUser, std::string> other_user() {
  if (::geteuid() != 0) return std::unexpected("the tests do not run as root, so they cannot act as another user");
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || nobody->pw_uid == 0) return std::unexpected("this machine has no user \"nobody\"");
  if (const auto setpriv = find_program("setpriv")) {
    return OtherUser{*setpriv,
                     {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                      "--clear-groups"}};
  }
  if (const auto runuser = find_program("runuser")) return OtherUser{*runuser, {"-u", "nobody", "--"}};
  return std::unexpected("neither setpriv nor runuser is available");
}

}  // namespace vesk::test
