#include "common/requests/ids.hpp"

#include <string>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/remote_address.hpp"

namespace vesk {

std::expected<void, Error> check_perch_id(std::string_view id) {
  if (can_name_perch_dir(id)) return {};
  return std::unexpected(Error::usage("'" + lossy_utf8(id) + "' cannot name a perch"));
}

std::expected<void, Error> check_target(std::string_view target) {
  if (!is_remote_address(target)) return check_perch_id(target);
  const auto address = parse_remote_address(target);
  if (!address) return std::unexpected(Error::usage(address.error().message));
  return {};
}

std::expected<void, Error> check_sender(std::string_view from) {
  if (from.find_first_of("\r\n") == std::string_view::npos) return {};
  return std::unexpected(Error::usage("the sender id cannot hold a line break"));
}

std::expected<void, Error> check_own_perch_id(std::string_view id) {
  if (auto named = check_perch_id(id); !named) return named;
  if (check_sender(id)) return {};
  return std::unexpected(Error::usage("'" + lossy_utf8(id) + "' cannot name a perch that sends: it holds a line break"));
}

}  // namespace vesk
