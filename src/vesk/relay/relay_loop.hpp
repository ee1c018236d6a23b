#pragma once
// The relay's work, apart from the engine's client: publish the outbox in
// order, deliver what arrives, answer a message for a missing perch with a
// receipt, keep what is not an envelope as a dead letter; put this machine's
// perches into the presence bucket and mirror the other machines'.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "vesk/relay/connection_report.hpp"
#include "vesk/relay/engine.hpp"

namespace vesk {

enum class PublishResult { Acknowledged, TooLarge, Failed };

// A change in the presence bucket: a machine's value put (with the engine's
// time of the put), or deleted (no value).
struct PresenceChange {
  std::string key;
  std::optional<std::string> value;
  std::int64_t put_at = 0;  // seconds since the epoch
};

// A message for the engine: its subject, its de-duplication id, its bytes.
struct Outgoing {
  std::string subject;
  std::string message_id;
  std::string data;
};

// The most messages published in one go, before the wait for the last of
// their acknowledgements; of them, at most kPublishInFlight are unanswered
// at any time, so that the engine's answers flow while the rest goes out.
inline constexpr int kPublishBatch = 2048;
inline constexpr int kPublishInFlight = 256;

struct Fetched {
  std::string subject;
  std::string data;
  std::shared_ptr<void> handle;  // the client's message, for acknowledging it
  std::uint64_t stream_sequence = 0;  // its place in the engine's stream
};

// What the loop needs of the engine. Called from four threads (the one that
// publishes the outbox; the one that fetches: fetch, rewind, reconnects; the
// one that stores: ack, nak, publish; the one that shares presence): an
// implementation must allow that, and last_error() answers for the calling
// thread.
class RelayLink {
 public:
  virtual ~RelayLink() = default;
  // Publishes and waits for the engine's acknowledgement; `message_id` is the
  // de-duplication id.
  virtual PublishResult publish(const std::string& subject, const std::string& message_id, const std::string& data) = 0;
  // Publishes up to kPublishBatch messages in order, many in flight, and
  // waits for every acknowledgement: one result per message. Only the
  // results before the first Failed are sure; later ones may have gone
  // either way (last_error says why the first failure failed). Published
  // in one go and acknowledged in full, they are stored in this order.
  virtual std::vector<PublishResult> publish_in_order(std::span<const Outgoing> messages) = 0;
  // Up to `batch` messages for this machine, waiting up to `timeout`.
  virtual std::vector<Fetched> fetch(int batch, std::chrono::milliseconds timeout) = 0;
  virtual void ack(Fetched& message) = 0;
  // Asks for the message again after `delay`.
  virtual void nak(Fetched& message, std::chrono::milliseconds delay) = 0;
  // Makes the engine deliver again, in the stream's order, everything from
  // the first message not acknowledged; what was fetched and not handled
  // before comes again. Failed: to be tried again; Refused: the engine
  // would not, and the consumer goes on as it is (last_error says why of
  // both).
  enum class Rewind { Done, Failed, Refused };
  virtual Rewind rewind() = 0;
  // How often the connection was made again since the link was made: what
  // the engine sent while it was down is lost on the way.
  virtual std::uint64_t reconnects() = 0;
  // Why the last publish failed.
  virtual Error last_error() const = 0;
  // Puts this machine's presence `value` under `key`; false when it failed
  // (last_error says why).
  virtual bool put_presence(const std::string& key, const std::string& value) = 0;
  // The largest presence value the engine takes, in bytes; 0 while none is
  // known.
  virtual std::size_t largest_presence_value() = 0;
  // The changes to the presence bucket that arrived since the last call,
  // without waiting.
  virtual std::vector<PresenceChange> presence_changes() = 0;
  // The connection to the engine as it is now.
  virtual ConnectionView connection() = 0;
};

// Runs until callbacks.stop_requested() answers true, or the link's
// connection is closed for good, telling `report` how the connection goes;
// then puts this machine's perches as offline, so that
// the others show them so at once. Errors: an outbox that cannot be opened.
std::expected<void, Error> relay_loop(RelayLink& link, const std::string& machine, const RelayCallbacks& callbacks,
                                      ConnectionReport& report);

}  // namespace vesk
