#pragma once
// Internal to the peer owner module: one look at the system's socket table
// for each connection, per platform. NotFound when the connecting socket has
// no row in it (yet, or any more): the caller looks again a few times before
// it gives up.

#include <expected>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "platform/peer_owner.hpp"

namespace vesk::peer_owner {

std::vector<std::expected<bool, Error>> look_up(std::span<const AcceptedConnection> connections);

Error socket_not_found();
Error socket_without_owner();

}  // namespace vesk::peer_owner
