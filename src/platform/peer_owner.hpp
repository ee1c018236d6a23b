#pragma once
// Who is on the other end of a connection to this machine's loopback
// interface. A host serves only its own user: another local user must not be
// able to slip a message in. The answer comes from the system's table of TCP
// sockets (the other end is a socket of this machine too): its owner's user id
// on Linux, the user of its owning process's token on Windows.

#include <array>
#include <cstdint>
#include <expected>

#include "base/error.hpp"

namespace vesk {

// One end of a TCP connection. An IPv4 address uses the first four bytes of
// `ip`, in network order like the rest.
struct TcpEndpoint {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> ip{};
  std::uint16_t port = 0;
};

// For a connection this process accepted, seen from its side (`local` its own
// end, `remote` the connecting one): whether the connecting socket belongs to
// the user this process runs as. An error when its owner cannot be
// established: no such socket (any more), a socket that no process holds now,
// a process that may not be asked, or a system that cannot tell.
std::expected<bool, Error> peer_is_own_user(const TcpEndpoint& local, const TcpEndpoint& remote);

}  // namespace vesk
