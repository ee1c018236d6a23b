#include <chrono>
#include <thread>

#include "platform/peer_owner.hpp"
#include "platform/peer_owner_lookup.hpp"

namespace vesk {

namespace peer_owner {

Error socket_not_found() {
  return Error("the connecting socket is not in the system's table of TCP sockets", ErrorKind::NotFound);
}

}  // namespace peer_owner

std::expected<bool, Error> peer_is_own_user(const TcpEndpoint& local, const TcpEndpoint& remote) {
  // The connecting side's socket is in the table before connect() returns
  // there, which is before the connection can be accepted here; a socket that
  // is missing has gone (reset, or closed long ago). A few short second looks
  // cover a system that publishes its table a moment late.
  constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(1), std::chrono::milliseconds(3)};
  auto owner = peer_owner::look_up(local, remote);
  for (const auto pause : kPauses) {
    if (owner || !owner.error().is_not_found()) break;
    std::this_thread::sleep_for(pause);
    owner = peer_owner::look_up(local, remote);
  }
  return owner;
}

}  // namespace vesk
