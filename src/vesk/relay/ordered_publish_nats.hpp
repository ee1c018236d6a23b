#pragma once
// Publishing the outbox with many messages in flight, on the NATS C client
// (built only with it): the engine acknowledges each one on its own, and the
// order the messages were published in is the order they are stored in as
// long as nothing fails. Internal to the relay.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nats/nats.h>

#include "base/error.hpp"
#include "vesk/relay/relay_loop.hpp"

namespace vesk::relay_nats {

class OrderedPublisher {
 public:
  // A JetStream context of its own on `nc`, which must outlive it. While
  // `stop_requested` answers true, no wait for the engine goes on.
  static std::expected<std::unique_ptr<OrderedPublisher>, Error> open(natsConnection* nc,
                                                                     std::function<bool()> stop_requested);
  ~OrderedPublisher();
  OrderedPublisher(const OrderedPublisher&) = delete;
  OrderedPublisher& operator=(const OrderedPublisher&) = delete;

  // Publishes `messages` in order (at most kPublishBatch), each with its
  // de-duplication id, and waits for every acknowledgement. One result per
  // message. Publishing stops at the first failure and at any sign that the
  // connection was lost in between (a message lost with a connection must
  // not be overtaken by one sent on the next): the rest are Failed.
  // `last_error` says why the first failure failed. One caller at a time.
  std::vector<PublishResult> publish(std::span<const Outgoing> messages, Error& last_error);

 private:
  OrderedPublisher(natsConnection* nc, std::function<bool()> stop_requested)
      : nc_(nc), stop_requested_(std::move(stop_requested)) {}
  bool wait_for_acknowledgements();
  static void on_ack(jsCtx* js, natsMsg* msg, jsPubAck* ack, jsPubAckErr* error, void* closure);
  std::uint64_t reconnects() const;
  bool connection_changed(std::uint64_t reconnects_before) const;

  natsConnection* nc_;
  std::function<bool()> stop_requested_;
  jsCtx* js_ = nullptr;
  natsStatistics* stats_ = nullptr;

  // The messages in flight, by de-duplication id, and what became of them;
  // written by the client's thread that delivers the acknowledgements.
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> in_flight_;
  std::vector<PublishResult> results_;
  std::string first_error_;
  bool failed_ = false;
};

}  // namespace vesk::relay_nats
