#include <chrono>
#include <cstring>
#include <thread>

#include "platform/peer_owner.hpp"
#include "platform/peer_owner_lookup.hpp"

namespace vesk {

namespace peer_owner {

Error socket_not_found() {
  return Error("the connecting socket is not in the system's table of TCP sockets", ErrorKind::NotFound);
}

Error socket_without_owner() {
  return Error("no process holds the connecting socket", ErrorKind::NotFound);
}

std::array<std::uint8_t, 16> v4_mapped(const TcpEndpoint& endpoint) {
  std::array<std::uint8_t, 16> address{};
  address[10] = 0xff;
  address[11] = 0xff;
  std::memcpy(address.data() + 12, endpoint.ip.data(), 4);
  return address;
}

}  // namespace peer_owner

std::vector<std::expected<bool, Error>> peers_are_own_user(std::span<const AcceptedConnection> connections) {
  // The connecting side's socket is in the table before connect() returns
  // there, which is before the connection can be accepted here; a socket that
  // is missing has gone (reset, or closed long ago). Some second looks, about
  // 150 ms in all, cover a system that publishes its table a moment late or
  // names a socket's owner only once its program has used it (Wine).
  constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(3),
                                                   std::chrono::milliseconds(10), std::chrono::milliseconds(30),
                                                   std::chrono::milliseconds(100)};
  std::vector<std::expected<bool, Error>> owners = peer_owner::look_up(connections);
  for (const auto pause : kPauses) {
    std::vector<std::size_t> missing;
    std::vector<AcceptedConnection> again;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      if (!owners[i] && owners[i].error().is_not_found()) {
        missing.push_back(i);
        again.push_back(connections[i]);
      }
    }
    if (missing.empty()) break;
    std::this_thread::sleep_for(pause);
    auto found = peer_owner::look_up(again);
    for (std::size_t j = 0; j < missing.size(); ++j) owners[missing[j]] = std::move(found[j]);
  }
  return owners;
}

}  // namespace vesk
