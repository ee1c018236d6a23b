// The registry's socket-address text: whatever is accepted writes back in a
// form that reads as the same address, and an IPv4 host writes back as the
// very text it was read from (no other spelling of it is accepted).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol/tcp_client.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<SocketAddress> address = parse_socket_address(text);
  if (!address) return 0;
  const std::string written = to_text(*address);
  const std::optional<SocketAddress> again = parse_socket_address(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->is_v6 == address->is_v6);
  FUZZ_CHECK(again->ip == address->ip);
  FUZZ_CHECK(again->port == address->port);
  FUZZ_CHECK(again->scope_id == address->scope_id);
  FUZZ_CHECK(to_text(*again) == written);
  if (!address->is_v6) FUZZ_CHECK(written.substr(0, written.rfind(':')) == text.substr(0, text.rfind(':')));
  return 0;
}
