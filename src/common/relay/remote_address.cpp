#include "common/relay/remote_address.hpp"

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"

namespace vesk {
namespace {

constexpr std::size_t kMaxTokenBytes = 128;

}  // namespace

std::string to_text(const RemoteAddress& address) { return address.id + "@" + address.machine; }

bool is_remote_address(std::string_view text) { return text.find('@') != std::string_view::npos; }

bool is_subject_token(std::string_view text) {
  if (text.empty() || text.size() > kMaxTokenBytes || !is_valid_utf8(text)) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '.' || c == '*' || c == '>' || c == '@') return false;
  }
  return true;
}

bool can_name_relayed_perch(std::string_view id) { return can_name_perch_dir(id) && is_subject_token(id); }

std::expected<RemoteAddress, Error> parse_remote_address(std::string_view text) {
  const std::size_t at = text.rfind('@');
  if (at == std::string_view::npos) {
    return std::unexpected(Error("'" + lossy_utf8(text) + "' names no machine (<id>@<machine>)", ErrorKind::InvalidData));
  }
  const std::string_view id = text.substr(0, at);
  const std::string_view machine = text.substr(at + 1);
  if (!can_name_relayed_perch(id)) {
    return std::unexpected(Error("'" + lossy_utf8(id) + "' cannot name a perch on another machine", ErrorKind::InvalidData));
  }
  if (!is_subject_token(machine)) {
    return std::unexpected(Error("'" + lossy_utf8(machine) + "' cannot name a machine", ErrorKind::InvalidData));
  }
  return RemoteAddress{std::string(id), std::string(machine)};
}

}  // namespace vesk
