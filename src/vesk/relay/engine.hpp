#pragma once
// The relay's connection to the engine. Built on the NATS C client where the
// build found it (engine_nats.cpp); elsewhere a build without it
// (engine_none.cpp) that says so. CMake picks one.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "common/relay/relay_settings.hpp"

namespace vesk {

// The line that says the relay is missing from a build without the client.
inline constexpr std::string_view kRelayNotBuilt = "the relay is not part of this build (no NATS client library)";

// Whether this build has the relay.
bool relay_built();

struct RelayReady {
  std::string machine;
  std::string stream;
  std::string consumer;
  int replicas = 0;
};

struct RelayCallbacks {
  std::function<void(const RelayReady&)> ready;       // once the stream and the consumer are there
  std::function<void(std::string_view)> note;          // a line about something that went wrong and is retried
  std::function<bool()> stop_requested;                // polled; true ends the relay
};

// Connects (retrying, with the client's reconnect and a bounded back-off),
// ensures the stream and this machine's durable consumer, then publishes the
// outbox and delivers what arrives until asked to stop. Errors: settings that
// cannot be used, an engine that refuses the stream or the consumer.
std::expected<void, Error> run_relay(const RelaySettings& settings, const RelayCallbacks& callbacks);

}  // namespace vesk
