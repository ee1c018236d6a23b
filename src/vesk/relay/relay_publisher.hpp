#pragma once
// The relay's outbound half: publishes the outbox in order, on a thread of
// its own so that a message sent here goes out within milliseconds while
// the other half waits on the engine for what comes in.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "common/sqlite/sqlite.hpp"
#include "vesk/relay/relay_loop.hpp"

namespace vesk {

// Looks at the outbox every kBusyPoll while messages came in the last
// kBusySpell, else every kIdlePoll (a change costs SQLite one read of its
// shared-memory header, nothing when none): latency when busy, next to
// nothing when idle.
inline constexpr std::chrono::milliseconds kBusyPoll{1};
inline constexpr std::chrono::milliseconds kIdlePoll{10};
inline constexpr std::chrono::seconds kBusySpell{2};

// Runs until `stop` holds. `note` is called from this thread.
void publish_outbox(RelayLink& link, sqlite::Connection& outbox, const std::string& machine,
                    const std::function<void(const std::string&)>& note, const std::atomic<bool>& stop);

}  // namespace vesk
