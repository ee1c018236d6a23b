// The relay in a build without the NATS client library.

#include "vesk/relay/engine.hpp"

namespace vesk {

bool relay_built() { return false; }

std::expected<void, Error> run_relay(const RelaySettings&, const RelayCallbacks&) {
  return std::unexpected(Error(std::string(kRelayNotBuilt)));
}

}  // namespace vesk
