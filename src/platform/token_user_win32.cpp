#include "platform/token_user_win32.hpp"

#include "base/os_error.hpp"
#include "platform/handle_win32.hpp"

namespace vesk {
namespace {

Error last_error(const char* context) { return win32_error(::GetLastError()).with_context(context); }

}  // namespace

std::expected<std::vector<unsigned char>, Error> process_user_sid(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::unexpected(last_error("cannot open the token: "));
  const Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_error("cannot read the token's user: "));
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(last_error("cannot read the token's user: "));
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD sid_size = ::GetLengthSid(sid);
  std::vector<unsigned char> copy(sid_size);
  if (!::CopySid(sid_size, copy.data(), sid)) return std::unexpected(last_error("cannot copy the token's user: "));
  return copy;
}

}  // namespace vesk
