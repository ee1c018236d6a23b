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
  // 150 ms of pauses, cover a system that publishes its table a moment late
  // or names a socket's owner only once its program has used it (Wine). Where
  // reading the table is slow (Wine again, with many recently closed sockets)
  // the looks stop half a second after the first: the connections waiting
  // behind these must not wait long.
  using std::chrono::milliseconds;
  constexpr milliseconds kPauses[] = {milliseconds(1), milliseconds(3), milliseconds(10), milliseconds(30),
                                      milliseconds(100)};
  constexpr milliseconds kLookFor(500);
  const auto first_look = std::chrono::steady_clock::now();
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
    if (missing.empty() || std::chrono::steady_clock::now() + pause - first_look > kLookFor) break;
    std::this_thread::sleep_for(pause);
    auto found = peer_owner::look_up(again);
    for (std::size_t j = 0; j < missing.size(); ++j) owners[missing[j]] = std::move(found[j]);
  }
  return owners;
}

}  // namespace vesk
