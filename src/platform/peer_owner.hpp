#pragma once
// Who is on the other end of a connection to this machine's loopback
// interface. A host serves only its own user: another local user must not be
// able to slip a message in. The answer comes from the system's table of TCP
// sockets (the other end is a socket of this machine too): its owner's user id
// on Linux, the user of its owning process's token on Windows.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace vesk {

// One end of a TCP connection. An IPv4 address uses the first four bytes of
// `ip`, in network order like the rest.
struct TcpEndpoint {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
};

// A connection this process accepted, seen from its side: `local` its own
// end, `remote` the connecting one.
struct AcceptedConnection {
  TcpEndpoint local;
  TcpEndpoint remote;
};

// For each connection, in order: whether its connecting socket belongs to the
// user this process runs as. An error when its owner cannot be established:
// no such socket (any more), a socket that no process holds now, a process
// that may not be asked, or a system that cannot tell. One call answers many
// connections for about the cost of one where the system only hands out its
// whole table.
std::vector<std::expected<bool, Error>> peers_are_own_user(std::span<const AcceptedConnection> connections);

}  // namespace vesk
