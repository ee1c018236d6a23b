// The relay on the NATS C client: one stream for every machine's messages,
// one durable pull consumer per machine, the presence bucket, and a loop
// that publishes the outbox and delivers what the consumer fetches.

#include "vesk/relay/engine.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/relay/engine_names.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/remote_address.hpp"
#include "vesk/relay/nats_connection.hpp"
#include "vesk/relay/ordered_publish_nats.hpp"
#include "vesk/relay/presence_nats.hpp"
#include "vesk/relay/relay_loop.hpp"

namespace vesk {
namespace {

using namespace relay_nats;
using namespace std::chrono_literals;

// How long the engine remembers a message id to drop a second publish of it:
// long enough to cover a relay that died between the publish and marking it
// sent, and was restarted.
constexpr std::int64_t kDuplicateWindowNs = std::int64_t{3600} * 1000 * 1000 * 1000;
// How long a delivered message may go unacknowledged before the engine sends
// it again: short, so that what a killed relay held comes back soon; a repeat
// costs nothing, the spool knows the message.
constexpr std::int64_t kAckWaitNs = std::int64_t{5} * 1000 * 1000 * 1000;

bool stop(const RelayCallbacks& callbacks) { return callbacks.stop_requested && callbacks.stop_requested(); }

// min(3, the servers the client knows, the configured and the discovered).
int default_replicas(natsConnection* nc) {
  char** servers = nullptr;
  int count = 0;
  if (natsConnection_GetServers(nc, &servers, &count) != NATS_OK) return 1;
  for (int i = 0; i < count; ++i) free(servers[i]);
  free(servers);
  return std::clamp(count, 1, 3);
}

// The stream, made when missing; one that exists is used as it is (its
// replicas are whatever its maker chose).
std::expected<int, Error> ensure_stream(jsCtx* js, int replicas) {
  jsStreamInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus status = js_GetStreamInfo(&info, js, kMessageStream, nullptr, &code);
  if (status == NATS_OK) {
    const int existing = static_cast<int>(info->Config->Replicas);
    jsStreamInfo_Destroy(info);
    return existing;
  }
  if (status != NATS_NOT_FOUND) return std::unexpected(nats_error("cannot look up the message stream", status, code));
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  const char* subjects[] = {kMessageStreamSubjects};
  config.Name = kMessageStream;
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  config.Storage = js_FileStorage;
  config.Replicas = replicas;
  config.Duplicates = kDuplicateWindowNs;
  status = js_AddStream(&info, js, &config, nullptr, &code);
  if (status != NATS_OK) return std::unexpected(nats_error("cannot make the message stream", status, code));
  jsStreamInfo_Destroy(info);
  return replicas;
}

// This machine's durable pull consumer: everything addressed to it, each
// message acknowledged explicitly, redelivered without limit until it is.
// With `from`, a new one that starts at that stream sequence.
std::expected<SubscriptionPtr, Error> subscribe(jsCtx* js, const std::string& machine, const std::string& durable,
                                                std::optional<std::uint64_t> from = std::nullopt) {
  const std::string filter = machine_subjects(machine);
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = kMessageStream;
  options.Config.Durable = durable.c_str();
  // Named as well: the client then makes it through the request that carries
  // the name and the filter in its subject, which a server can allow for
  // this machine's own subjects alone.
  options.Config.Name = durable.c_str();
  options.Config.FilterSubject = filter.c_str();
  options.Config.AckPolicy = js_AckExplicit;
  options.Config.AckWait = kAckWaitNs;
  options.Config.MaxDeliver = -1;
  options.Config.DeliverPolicy = js_DeliverAll;
  if (from) {
    options.Config.DeliverPolicy = js_DeliverByStartSequence;
    options.Config.OptStartSeq = *from;
  }
  natsSubscription* sub = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_PullSubscribe(&sub, js, filter.c_str(), durable.c_str(), nullptr, &options, &code);
  if (status != NATS_OK) return std::unexpected(nats_error("cannot make this machine's consumer", status, code));
  return SubscriptionPtr(sub);
}

// Where this machine's consumer stands: none yet, or its first message not
// acknowledged and whether any delivered one waits for its acknowledgement.
struct ConsumerState {
  bool exists = false;
  bool pending = false;
  std::uint64_t first_unacknowledged = 1;
};

std::expected<ConsumerState, Error> consumer_state(jsCtx* js, const std::string& durable) {
  jsConsumerInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus status = js_GetConsumerInfo(&info, js, kMessageStream, durable.c_str(), nullptr, &code);
  if (status == NATS_NOT_FOUND) return ConsumerState{};
  if (status != NATS_OK) return std::unexpected(nats_error("cannot look up this machine's consumer", status, code));
  const ConsumerState state{true, info->NumAckPending > 0, info->AckFloor.Stream + 1};
  jsConsumerInfo_Destroy(info);
  return state;
}

// Deletes this machine's consumer (none there is no error). An error when
// the engine would not: an engine locked down for an older relay may not
// allow it.
std::expected<void, Error> delete_consumer(jsCtx* js, const std::string& durable) {
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus deleted = js_DeleteConsumer(js, kMessageStream, durable.c_str(), nullptr, &code);
  if (deleted != NATS_OK && deleted != NATS_NOT_FOUND) {
    return std::unexpected(nats_error("cannot make this machine's consumer again", deleted, code));
  }
  return {};
}

// What is said when the consumer could not be made again.
std::string used_as_it_is(const Error& why) {
  return why.message +
         "; it is used as it is, and messages it delivered before without their acknowledgement may be stored after "
         "newer ones (the engine must let this machine delete its own consumer: see `vesk relay setup "
         "--print-permissions`)";
}

struct OpenedConsumer {
  SubscriptionPtr sub;
  std::optional<std::string> warning;
};

// The consumer, delivering in the stream's order. The engine sends a message
// that was delivered and not acknowledged (by a relay killed while it held
// it) again only after the acknowledgement wait, behind newer ones; so when
// any is pending, the consumer is made again from the first of them, and
// everything after it comes again in order: what is stored already is
// known by its id and adds nothing. `resume_from` keeps, between tries, the
// start of one deleted and not yet made again.
std::expected<OpenedConsumer, Error> open_consumer(jsCtx* js, const std::string& machine, const std::string& durable,
                                                   std::optional<std::uint64_t>& resume_from) {
  if (!resume_from) {
    auto state = consumer_state(js, durable);
    if (!state) return std::unexpected(state.error());
    if (!state->exists || !state->pending) {
      auto sub = subscribe(js, machine, durable);
      if (!sub) return std::unexpected(sub.error());
      return OpenedConsumer{std::move(*sub), std::nullopt};
    }
    if (auto deleted = delete_consumer(js, durable); !deleted) {
      auto sub = subscribe(js, machine, durable);
      if (!sub) return std::unexpected(sub.error());
      return OpenedConsumer{std::move(*sub), used_as_it_is(deleted.error())};
    }
    resume_from = state->first_unacknowledged;
  }
  auto sub = subscribe(js, machine, durable, *resume_from);
  if (!sub) return std::unexpected(sub.error());
  resume_from.reset();
  return OpenedConsumer{std::move(*sub), std::nullopt};
}

// The engine's side of the loop: publish with the message id as the
// de-duplication id, fetch, acknowledge.
class NatsLink final : public RelayLink {
 public:
  NatsLink(const RelaySettings& settings, const std::string& machine, natsConnection* nc, jsCtx* js,
           OrderedPublisher& ordered, SubscriptionPtr& sub, kvStore* presence)
      : settings_(settings), machine_(machine), nc_(nc), js_(js), ordered_(ordered), sub_(sub), presence_(presence),
        watch_(presence) {}

  PublishResult publish(const std::string& subject, const std::string& message_id, const std::string& data) override {
    // The limit the server announced; 0 while none is known, and then the
    // publish itself says whether it fits.
    const std::int64_t max_payload = natsConnection_GetMaxPayload(nc_);
    if (max_payload > 0 && static_cast<std::int64_t>(data.size()) > max_payload) return PublishResult::TooLarge;
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MsgId = message_id.c_str();
    options.MaxWait = 5000;
    jsPubAck* ack = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus status =
        js_Publish(&ack, js_, subject.c_str(), data.data(), static_cast<int>(data.size()), &options, &code);
    if (ack) jsPubAck_Destroy(ack);
    if (status == NATS_OK) return PublishResult::Acknowledged;
    if (status == NATS_MAX_PAYLOAD) return PublishResult::TooLarge;
    last_error_ = nats_error("cannot publish", status, code);
    return PublishResult::Failed;
  }

  std::vector<PublishResult> publish_in_order(std::span<const Outgoing> messages) override {
    return ordered_.publish(messages, last_error_);
  }

  std::vector<Fetched> fetch(int batch, std::chrono::milliseconds timeout) override {
    // None while a rewind that failed half-way waits for its next try.
    if (!sub_) {
      std::this_thread::sleep_for(timeout);
      return {};
    }
    natsMsgList list{};
    const natsStatus status = natsSubscription_Fetch(&list, sub_.get(), batch, timeout.count(), nullptr);
    std::vector<Fetched> fetched;
    if (status != NATS_OK) {
      // A timeout is an empty fetch; anything else (the engine gone, say)
      // waits a little so that the loop does not spin.
      if (status != NATS_TIMEOUT) std::this_thread::sleep_for(timeout);
      return fetched;
    }
    for (int i = 0; i < list.Count; ++i) {
      natsMsg* msg = list.Msgs[i];
      list.Msgs[i] = nullptr;
      const char* data = natsMsg_GetData(msg);
      Fetched one{natsMsg_GetSubject(msg),
                  std::string(data ? data : "", static_cast<std::size_t>(natsMsg_GetDataLength(msg))),
                  std::shared_ptr<void>(msg, [](void* m) { natsMsg_Destroy(static_cast<natsMsg*>(m)); })};
      jsMsgMetaData* meta = nullptr;
      if (natsMsg_GetMetaData(&meta, msg) == NATS_OK) {
        one.stream_sequence = meta->Sequence.Stream;
        jsMsgMetaData_Destroy(meta);
      }
      fetched.push_back(std::move(one));
    }
    natsMsgList_Destroy(&list);
    return fetched;
  }

  void ack(Fetched& message) override { (void)natsMsg_Ack(static_cast<natsMsg*>(message.handle.get()), nullptr); }
  void nak(Fetched& message, std::chrono::milliseconds delay) override {
    (void)natsMsg_NakWithDelay(static_cast<natsMsg*>(message.handle.get()), delay.count(), nullptr);
  }

  Rewind rewind() override {
    const std::string durable = consumer_name(machine_);
    if (!rewind_from_) {
      auto state = consumer_state(js_, durable);
      if (!state) {
        last_error_ = state.error();
        return Rewind::Failed;
      }
      // Deleted while the old subscription lives: one that cannot be
      // deleted goes on as it is.
      if (auto deleted = delete_consumer(js_, durable); !deleted) {
        last_error_ = Error(used_as_it_is(deleted.error()), deleted.error().kind);
        return Rewind::Refused;
      }
      rewind_from_ = state->first_unacknowledged;
      sub_.reset();
    }
    auto sub = subscribe(js_, machine_, durable, *rewind_from_);
    if (!sub) {
      last_error_ = sub.error();
      return Rewind::Failed;
    }
    sub_ = std::move(*sub);
    rewind_from_.reset();
    return Rewind::Done;
  }

  std::uint64_t reconnects() override { return reconnect_count(nc_, stats_.get()); }

  Error last_error() const override { return last_error_; }

  bool put_presence(const std::string& key, const std::string& value) override {
    // Not tried while the engine is away: it would only wait for it.
    if (!is_connected(nc_)) {
      last_error_ = Error("not connected to the engine", ErrorKind::Io);
      return false;
    }
    auto put = relay_nats::put_presence(presence_, key, value);
    if (!put) last_error_ = put.error();
    return put.has_value();
  }

  std::size_t largest_presence_value() override {
    // The server's limit counts the whole message, headers too: a little
    // is kept back for them.
    constexpr std::int64_t kHeadersRoom = 512;
    const std::int64_t max_payload = natsConnection_GetMaxPayload(nc_);
    return max_payload > kHeadersRoom ? static_cast<std::size_t>(max_payload - kHeadersRoom) : 0;
  }

  std::vector<PresenceChange> presence_changes() override { return watch_.changes(); }

  ConnectionView connection() override { return connection_view(nc_, settings_); }

 private:
  const RelaySettings& settings_;
  const std::string& machine_;
  natsConnection* nc_;
  jsCtx* js_;
  OrderedPublisher& ordered_;
  SubscriptionPtr& sub_;
  StatisticsPtr stats_ = new_statistics();  // the fetching thread's
  // Where a rewind under way starts from, once its consumer is deleted.
  std::optional<std::uint64_t> rewind_from_;
  kvStore* presence_;
  PresenceWatch watch_;
  // The publisher's thread and the receiving one each have their own.
  static thread_local Error last_error_;
};

// What the relay needs on the engine: the stream, this machine's consumer,
// the presence bucket.
struct EngineParts {
  RelayReady ready;
  SubscriptionPtr sub;
  KeyValuePtr presence;
};

// `asked`: the replicas the settings ask for, when they do.
std::expected<EngineParts, Error> set_up(jsCtx* js, const std::string& machine, int wanted_replicas,
                                         std::optional<int> asked, std::optional<std::uint64_t>& resume_from) {
  auto replicas = ensure_stream(js, wanted_replicas);
  if (!replicas) return std::unexpected(replicas.error());
  std::optional<std::string> warning;
  if (asked && *replicas < *asked) {
    warning = "the message stream " + std::string(kMessageStream) + " was made with " + std::to_string(*replicas) +
              " replicas, fewer than the " + std::to_string(*asked) +
              " asked for; it is used as it is (the server's administrator can raise them)";
  }
  const std::string durable = consumer_name(machine);
  auto consumer = open_consumer(js, machine, durable, resume_from);
  if (!consumer) return std::unexpected(consumer.error());
  if (consumer->warning) warning = warning ? *warning + "; " + *consumer->warning : *consumer->warning;
  auto presence = ensure_presence_bucket(js, *replicas);
  if (!presence) return std::unexpected(presence.error());
  return EngineParts{RelayReady{machine, kMessageStream, durable, *replicas, warning}, std::move(consumer->sub),
                     std::move(*presence)};
}

thread_local Error NatsLink::last_error_;

}  // namespace

namespace {

// How long after the client gave up on a connection a new one is made.
constexpr auto kNewConnectionAfter = 2s;

enum class Ended { Stopped, ConnectionClosed };

// Waits up to `time`, or until a stop is asked for (true then).
bool wait_or_stop(const RelayCallbacks& callbacks, std::chrono::milliseconds time) {
  for (auto waited = 0ms; waited < time; waited += 50ms) {
    if (stop(callbacks)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return stop(callbacks);
}

// One connection's life: connected, set up, the loop. It ends when a stop is
// asked for, or when the client gives up on the connection (refused
// credentials, say), for the caller to make a new one.
std::expected<Ended, Error> connect_and_run(const RelaySettings& settings, const std::string& machine,
                                            const RelayCallbacks& callbacks, ConnectionReport& report,
                                            std::optional<std::uint64_t>& resume_from) {
  auto nc = start_connection(settings, machine);
  if (!nc) return std::unexpected(nc.error());
  while (!is_connected(nc->get())) {
    const ConnectionView view = connection_view(nc->get(), settings);
    report.observe(view);
    if (view.closed) return Ended::ConnectionClosed;
    if (stop(callbacks)) return Ended::Stopped;
    std::this_thread::sleep_for(50ms);
  }
  report.observe(connection_view(nc->get(), settings));
  jsCtx* raw_js = nullptr;
  if (const natsStatus status = natsConnection_JetStream(&raw_js, nc->get(), nullptr); status != NATS_OK) {
    return std::unexpected(nats_error("cannot use JetStream", status));
  }
  JetStreamPtr js(raw_js);
  auto ordered = OrderedPublisher::open(nc->get(), callbacks.stop_requested);
  if (!ordered) return std::unexpected(ordered.error());
  const int wanted = settings.replicas ? static_cast<int>(*settings.replicas) : default_replicas(nc->get());
  // A server that has just started (a cluster still electing its leader)
  // refuses for a while: tried again every second, each new failure said.
  std::string last_failure;
  for (;;) {
    auto engine = set_up(js.get(), machine, wanted,
                         settings.replicas ? std::optional(static_cast<int>(*settings.replicas)) : std::nullopt,
                         resume_from);
    if (engine) {
      if (engine->ready.warning && callbacks.note) callbacks.note(*engine->ready.warning);
      if (callbacks.ready) callbacks.ready(engine->ready);
      NatsLink link(settings, machine, nc->get(), js.get(), **ordered, engine->sub, engine->presence.get());
      auto ran = relay_loop(link, machine, callbacks, report);
      const bool closed = natsConnection_Status(nc->get()) == NATS_CONN_STATUS_CLOSED;
      // Closed before the watch and the consumer go: on an open connection
      // they would ask the engine to delete what the client made, and wait
      // for its answer even when it is gone (the engine drops them itself).
      natsConnection_Close(nc->get());
      if (!ran) return std::unexpected(ran.error());
      return closed && !stop(callbacks) ? Ended::ConnectionClosed : Ended::Stopped;
    }
    if (engine.error().message != last_failure && callbacks.note) callbacks.note(engine.error().message + "; tried again");
    last_failure = engine.error().message;
    for (int i = 0; i < 20; ++i) {
      const ConnectionView view = connection_view(nc->get(), settings);
      report.observe(view);
      if (view.closed) return Ended::ConnectionClosed;
      if (stop(callbacks)) return Ended::Stopped;
      std::this_thread::sleep_for(50ms);
    }
  }
}

}  // namespace

std::expected<void, Error> run_relay(const RelaySettings& settings, const RelayCallbacks& callbacks) {
  const std::string machine = relay_machine(settings);
  if (!is_subject_token(machine)) {
    return std::unexpected(Error("the machine name '" + machine +
                                     "' cannot be used on the relay; give one with `vesk relay setup --machine`",
                                 ErrorKind::InvalidData));
  }
  // The start of a consumer deleted to be made again, until it is: kept
  // across tries and connections.
  std::optional<std::uint64_t> resume_from;
  ConnectionReport report([&callbacks](std::string_view line) {
    if (callbacks.note) callbacks.note(line);
  });
  for (;;) {
    auto ran = connect_and_run(settings, machine, callbacks, report, resume_from);
    if (!ran || *ran == Ended::Stopped || wait_or_stop(callbacks, kNewConnectionAfter)) {
      report.stopped();
      if (!ran) return std::unexpected(ran.error());
      return {};
    }
  }
}

}  // namespace vesk
