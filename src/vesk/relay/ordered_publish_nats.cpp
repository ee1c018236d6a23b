#include "vesk/relay/ordered_publish_nats.hpp"

#include <chrono>

#include "vesk/relay/nats_connection.hpp"

namespace vesk::relay_nats {
namespace {

// How long the engine has to acknowledge a message before it counts as not
// published (it may be there all the same: publishing it again is harmless,
// the engine drops the repeat by its id).
constexpr std::int64_t kAckWaitMs = 5000;
constexpr const char* kMsgIdHeader = "Nats-Msg-Id";
// How often that wait looks whether the relay is asked to stop.
constexpr std::int64_t kAckSliceMs = 100;

}  // namespace

std::expected<std::unique_ptr<OrderedPublisher>, Error> OrderedPublisher::open(natsConnection* nc,
                                                                              std::function<bool()> stop_requested) {
  std::unique_ptr<OrderedPublisher> publisher(new OrderedPublisher(nc, std::move(stop_requested)));
  if (const natsStatus status = natsStatistics_Create(&publisher->stats_); status != NATS_OK) {
    return std::unexpected(nats_error("cannot read the connection's statistics", status));
  }
  jsOptions options;
  jsOptions_Init(&options);
  options.PublishAsync.MaxPending = kPublishInFlight;
  // A publish waits this long for room among those in flight, then fails.
  options.PublishAsync.StallWait = kAckWaitMs;
  options.PublishAsync.AckHandler = &OrderedPublisher::on_ack;
  options.PublishAsync.AckHandlerClosure = publisher.get();
  if (const natsStatus status = natsConnection_JetStream(&publisher->js_, nc, &options); status != NATS_OK) {
    return std::unexpected(nats_error("cannot use JetStream", status));
  }
  return publisher;
}

OrderedPublisher::~OrderedPublisher() {
  jsCtx_Destroy(js_);
  natsStatistics_Destroy(stats_);
}

// On the client's thread: the engine's answer about one message.
void OrderedPublisher::on_ack(jsCtx*, natsMsg* msg, jsPubAck* ack, jsPubAckErr* error, void* closure) {
  auto* self = static_cast<OrderedPublisher*>(closure);
  const char* id = nullptr;
  if (natsMsgHeader_Get(msg, kMsgIdHeader, &id) == NATS_OK && id) {
    const std::lock_guard lock(self->mutex_);
    // An answer about a message of an earlier round that took too long is
    // not looked for any more; the same id published again since gets its
    // own answer.
    if (const auto found = self->in_flight_.find(id); found != self->in_flight_.end()) {
      if (ack) {
        self->results_[found->second] = PublishResult::Acknowledged;
      } else if (!self->failed_) {
        self->failed_ = true;
        self->first_error_ = error ? nats_error("cannot publish", error->Err, error->ErrCode).message
                                   : "cannot publish: no answer from the engine";
      }
    }
  }
  natsMsg_Destroy(msg);
}

// Waits for every answer, a slice at a time so that a stop is not held up
// by an engine that has gone away; false when they did not all come.
bool OrderedPublisher::wait_for_acknowledgements() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckWaitMs + 1000);
  jsPubOptions wait;
  jsPubOptions_Init(&wait);
  wait.MaxWait = kAckSliceMs;
  for (;;) {
    if (js_PublishAsyncComplete(js_, &wait) == NATS_OK) return true;
    if ((stop_requested_ && stop_requested_()) || std::chrono::steady_clock::now() >= deadline) return false;
  }
}

std::uint64_t OrderedPublisher::reconnects() const { return reconnect_count(nc_, stats_); }

bool OrderedPublisher::connection_changed(std::uint64_t reconnects_before) const {
  return natsConnection_Status(nc_) != NATS_CONN_STATUS_CONNECTED || reconnects() != reconnects_before;
}

std::vector<PublishResult> OrderedPublisher::publish(std::span<const Outgoing> messages, Error& last_error) {
  {
    const std::lock_guard lock(mutex_);
    in_flight_.clear();
    results_.assign(messages.size(), PublishResult::Failed);
    first_error_.clear();
    failed_ = false;
  }
  std::string stopped;
  const std::uint64_t reconnects_before = reconnects();
  // The limit the server announced; 0 while none is known, and then the
  // publish itself says whether it fits.
  const std::int64_t max_payload = natsConnection_GetMaxPayload(nc_);
  jsPubOptions options;
  jsPubOptions_Init(&options);
  options.MaxWait = kAckWaitMs;
  for (std::size_t i = 0; i < messages.size() && i < static_cast<std::size_t>(kPublishBatch); ++i) {
    const Outgoing& m = messages[i];
    {
      const std::lock_guard lock(mutex_);
      if (failed_) break;
      if (max_payload > 0 && static_cast<std::int64_t>(m.data.size()) > max_payload) {
        results_[i] = PublishResult::TooLarge;
        continue;
      }
    }
    if (connection_changed(reconnects_before)) {
      stopped = "cannot publish: the connection to the engine was lost";
      break;
    }
    {
      // Registered before it goes: the answer may come at once.
      const std::lock_guard lock(mutex_);
      in_flight_[m.message_id] = i;
    }
    natsMsg* msg = nullptr;
    natsStatus status = natsMsg_Create(&msg, m.subject.c_str(), nullptr, m.data.data(), static_cast<int>(m.data.size()));
    options.MsgId = m.message_id.c_str();
    if (status == NATS_OK) status = js_PublishMsgAsync(js_, &msg, &options);
    natsMsg_Destroy(msg);  // nothing when the client took it
    if (status != NATS_OK) {
      const std::lock_guard lock(mutex_);
      in_flight_.erase(m.message_id);
      if (status == NATS_MAX_PAYLOAD) {
        results_[i] = PublishResult::TooLarge;
        continue;
      }
      stopped = nats_error("cannot publish", status).message;
      break;
    }
  }
  // The client holds what was published for its flusher, which sends it up
  // to a millisecond later; sent now, the batch is on its way at once (the
  // flush's own round trip overlaps the wait for the acknowledgements). Not
  // tried on a connection that is down, where it would only wait; a flush
  // that fails changes nothing: the wait below says what came back.
  if (natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED) (void)natsConnection_FlushTimeout(nc_, kAckWaitMs);
  if (!wait_for_acknowledgements()) {
    // Taken back unanswered: they stay Failed and go again next round.
    natsMsgList pending{};
    if (js_PublishAsyncGetPendingList(&pending, js_) == NATS_OK) natsMsgList_Destroy(&pending);
    if (stopped.empty()) stopped = "cannot publish: no acknowledgement from the engine in time";
  }
  const std::lock_guard lock(mutex_);
  in_flight_.clear();
  if (!first_error_.empty()) {
    last_error = Error(first_error_, ErrorKind::Refused);
  } else if (!stopped.empty()) {
    last_error = Error(stopped, ErrorKind::Io);
  }
  return results_;
}

}  // namespace vesk::relay_nats
