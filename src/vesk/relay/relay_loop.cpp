#include "vesk/relay/relay_loop.hpp"

#include "common/relay/envelope.hpp"
#include "common/relay/outbox.hpp"
#include "vesk/relay/inbound.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr int kPublishBatch = 256;
constexpr int kFetchBatch = 128;
// The longest a fetch waits for the engine; also how soon an idle relay sees
// a new message in the outbox.
constexpr std::chrono::milliseconds kFetchWait = 100ms;
// How long the engine holds back a message this machine could not store.
constexpr std::chrono::milliseconds kStoreRetryDelay = 1000ms;

class Loop {
 public:
  Loop(RelayLink& link, sqlite::Connection& outbox, const std::string& machine, const RelayCallbacks& callbacks)
      : link_(link), outbox_(outbox), machine_(machine), callbacks_(callbacks) {}

  std::expected<void, Error> run() {
    while (!(callbacks_.stop_requested && callbacks_.stop_requested())) {
      drain_outbox();
      for (Fetched& message : link_.fetch(kFetchBatch, kFetchWait)) handle(message);
    }
    return {};
  }

 private:
  void note(const std::string& line) const {
    if (callbacks_.note) callbacks_.note(line);
  }

  // Publishes the unsent messages oldest first, and stops at the first that
  // fails: none sent after it can overtake it.
  void drain_outbox() {
    for (;;) {
      auto batch = unsent_messages(outbox_, kPublishBatch);
      if (!batch) return note_once("cannot read the outbox: " + batch.error().message);
      for (const OutboxMessage& m : *batch) {
        const Envelope envelope = message_envelope(m.message_id, machine_, m.from, m.to.id, m.body);
        switch (link_.publish(message_subject(m.to.machine, m.to.id), m.message_id, to_json(envelope))) {
          case PublishResult::Acknowledged:
            if (auto marked = mark_sent(outbox_, m.seq); !marked) {
              // Published but not marked: the next round publishes it again,
              // and the engine drops the repeat by its id.
              return note_once("cannot mark a message sent: " + marked.error().message);
            }
            break;
          case PublishResult::TooLarge:
            if (auto kept = record_receipt(outbox_, m.message_id, "too_large"); !kept) {
              return note_once("cannot record a message too large to publish: " + kept.error().message);
            }
            note("message " + m.message_id + " to " + to_text(m.to) + " is larger than the engine takes; not sent");
            break;
          case PublishResult::Failed: return note_once(link_.last_error() + "; the outbox waits");
        }
      }
      failing_ = false;
      if (batch->size() < static_cast<std::size_t>(kPublishBatch)) return;
    }
  }

  // A failure that repeats every round is said once, until things work again.
  void note_once(const std::string& line) {
    if (!failing_) note(line);
    failing_ = true;
  }

  void handle(Fetched& message) {
    auto envelope = parse_envelope(message.data);
    if (envelope) {
      const std::string expected = envelope->kind == EnvelopeKind::Message ? message_subject(machine_, envelope->to)
                                                                           : receipt_subject(machine_);
      if (message.subject != expected) envelope = std::unexpected(Error("the subject does not match the envelope"));
    }
    if (!envelope) return dead_letter(message, envelope.error().message);
    if (envelope->kind == EnvelopeKind::Receipt) {
      if (auto recorded = record_receipt(outbox_, envelope->about, envelope->status); !recorded) {
        return retry(message, "cannot record a receipt: " + recorded.error().message);
      }
      return link_.ack(message);
    }
    auto delivered = deliver_inbound(*envelope);
    if (!delivered) return retry(message, "cannot store a message for " + envelope->to + ": " + delivered.error().message);
    if (*delivered == InboundResult::NoPerch && !answer_no_perch(*envelope)) {
      return retry(message, "cannot send a no_perch receipt: " + link_.last_error());
    }
    link_.ack(message);
  }

  // Tells the sender's machine that `message` found no perch here.
  bool answer_no_perch(const Envelope& message) {
    const Envelope receipt = receipt_envelope(message, machine_, "no_perch");
    return link_.publish(receipt_subject(message.from_machine), receipt.id, to_json(receipt)) != PublishResult::Failed;
  }

  void dead_letter(Fetched& message, const std::string& reason) {
    if (auto kept = record_dead_letter(outbox_, message.subject, reason, message.data); !kept) {
      return retry(message, "cannot record a dead letter: " + kept.error().message);
    }
    note("a message on " + message.subject + " is no relay envelope (" + reason + "); kept as a dead letter");
    link_.ack(message);
  }

  void retry(Fetched& message, const std::string& why) {
    note(why + "; asked again later");
    link_.nak(message, kStoreRetryDelay);
  }

  RelayLink& link_;
  sqlite::Connection& outbox_;
  const std::string& machine_;
  const RelayCallbacks& callbacks_;
  bool failing_ = false;
};

}  // namespace

std::expected<void, Error> relay_loop(RelayLink& link, const std::string& machine, const RelayCallbacks& callbacks) {
  auto outbox = open_outbox();
  if (!outbox) return std::unexpected(outbox.error().with_context("cannot open the outbox: "));
  return Loop(link, *outbox, machine, callbacks).run();
}

}  // namespace vesk
