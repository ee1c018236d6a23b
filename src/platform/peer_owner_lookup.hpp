#pragma once
// Internal to the peer owner module: one look at the system's socket table
// for each connection, per platform. NotFound when the connecting socket has
// no row in it or no process named as its owner (yet, or any more): the
// caller looks again a few times before it gives up.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "platform/peer_owner.hpp"

namespace vesk::peer_owner {

std::vector<std::expected<bool, Error>> look_up(std::span<const AcceptedConnection> connections);

Error socket_not_found();
Error socket_without_owner();

// The IPv4-mapped IPv6 form of an IPv4 endpoint's address: how a socket of
// the IPv6 family connected to an IPv4 address shows it.
std::array<std::uint8_t, 16> v4_mapped(const TcpEndpoint& endpoint);

}  // namespace vesk::peer_owner
