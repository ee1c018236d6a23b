#pragma once
// Internal to the peer owner module: one look at the system's socket table,
// per platform. NotFound when the connecting socket has no row in it (yet, or
// any more): the caller looks again a few times before it gives up.

#include <expected>

#include "base/error.hpp"
#include "platform/peer_owner.hpp"

namespace vesk::peer_owner {

std::expected<bool, Error> look_up(const TcpEndpoint& local, const TcpEndpoint& remote);

Error socket_not_found();

}  // namespace vesk::peer_owner
