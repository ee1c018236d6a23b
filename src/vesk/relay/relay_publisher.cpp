#include "vesk/relay/relay_publisher.hpp"

#include <optional>
#include <thread>
#include <vector>

#include "base/text/text.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/outbox.hpp"
#include "platform/directory_watch.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// After a failure the outbox is tried again this often even if it did not change.
constexpr std::chrono::milliseconds kRetryEvery = 500ms;
// Messages marked sent between two checkpoints of the outbox: each message
// adds a few pages to its log (the sender's insert, the mark), so this keeps
// the log well under the size at which a sender's commit would checkpoint.
constexpr std::size_t kCheckpointAfter = 100;

class Publisher {
 public:
  Publisher(RelayLink& link, sqlite::Connection& outbox, const std::string& machine,
            const std::function<void(const std::string&)>& note)
      : link_(link), outbox_(outbox), machine_(machine), note_(note) {}

  // Drains the outbox when another connection committed to it, or when a
  // failure is due for another try.
  void round() {
    const auto now = std::chrono::steady_clock::now();
    const std::optional<std::int64_t> version = data_version();
    const bool due = !version || *version != version_ || (failing_ && now >= retry_at_);
    version_ = version.value_or(kNoVersion);
    if (!due) return;
    drain();
    if (failing_) retry_at_ = now + kRetryEvery;
  }

 private:
  // SQLite's count of the commits other connections made to the outbox.
  std::optional<std::int64_t> data_version() {
    auto query = outbox_.kept("PRAGMA data_version");
    if (!query) return std::nullopt;
    auto row = (*query)->step();
    const std::optional<std::int64_t> version = row && *row ? (*query)->column_integer(0) : std::nullopt;
    (*query)->reset();  // ends its read transaction
    return version;
  }

  // Publishes the unsent messages oldest first, a batch at a time with up to
  // kPublishInFlight of it in flight, and stops at the first that fails: none after it is
  // marked, so none can be taken off the queue ahead of it. What the engine
  // acknowledged is marked sent a batch at a time, in one transaction.
  void drain() {
    for (;;) {
      auto batch = unsent_messages(outbox_, kPublishBatch);
      if (!batch) return note_once("cannot read the outbox: " + batch.error().message);
      std::vector<Outgoing> outgoing;
      outgoing.reserve(batch->size());
      for (const OutboxMessage& m : *batch) {
        const Envelope envelope = message_envelope(m.message_id, machine_, m.from, m.to.id, m.body);
        outgoing.push_back({message_subject(m.to.machine, m.to.id, machine_), m.message_id, to_json(envelope)});
      }
      const std::vector<PublishResult> results = link_.publish_in_order(outgoing);
      std::vector<std::int64_t> done;
      bool failed = false;
      for (std::size_t i = 0; i < batch->size(); ++i) {
        const OutboxMessage& m = (*batch)[i];
        const PublishResult result = i < results.size() ? results[i] : PublishResult::Failed;
        if (result == PublishResult::Failed) {
          failed = true;
          note_once(link_.last_error().message + "; the outbox waits");
          break;
        }
        if (result == PublishResult::TooLarge) {
          // Never publishable: it leaves the queue with the receipt
          // "too_large" in place of a publish, so nothing behind it waits.
          if (auto kept = record_receipt(outbox_, m.message_id, m.to.machine, "too_large"); !kept) {
            failed = true;
            note_once("cannot record a message too large to publish: " + kept.error().message);
            break;
          }
          note_("message " + m.message_id + " to " + to_text(m.to) + " is larger than the engine takes; not sent");
        }
        done.push_back(m.seq);
      }
      const bool drained = batch->size() < static_cast<std::size_t>(kPublishBatch);
      // Checkpointed once the outbox is drained, not between the batches of
      // a burst; a checkpoint that fails leaves it to the next.
      if (drained && marked_since_checkpoint_ >= kCheckpointAfter && checkpoint_outbox(outbox_)) {
        marked_since_checkpoint_ = 0;
      }
      // Published but not marked: the next round publishes them again, and
      // the engine drops the repeats by their ids.
      if (auto marked = mark_all_sent(outbox_, done); !marked) {
        return note_once("cannot mark messages sent: " + marked.error().message);
      }
      marked_since_checkpoint_ += done.size();
      if (failed) return;
      failing_ = false;
      if (drained) return;
    }
  }

  // A failure that repeats every round is said once, until things work again.
  void note_once(const std::string& line) {
    if (!failing_) note_(line);
    failing_ = true;
  }

  RelayLink& link_;
  sqlite::Connection& outbox_;
  const std::string& machine_;
  const std::function<void(const std::string&)>& note_;
  // The data_version of the last round; none before the first, so that it
  // drains what was left from before.
  static constexpr std::int64_t kNoVersion = -1;
  std::int64_t version_ = kNoVersion;
  bool failing_ = false;
  std::size_t marked_since_checkpoint_ = 0;
  std::chrono::steady_clock::time_point retry_at_{};
};

}  // namespace

void publish_outbox(RelayLink& link, sqlite::Connection& outbox, const std::string& machine,
                    const std::function<void(const std::string&)>& note, const std::atomic<bool>& stop) {
  Publisher publisher(link, outbox, machine, note);
  auto watch = DirectoryWatch::open(relay_directory());
  if (!watch) note("cannot watch " + path_to_text_lossy(relay_directory()) + " (" + watch.error().message +
                   "); the outbox is looked at every " + std::to_string(kOutboxCheck.count()) + " ms");
  while (!stop.load()) {
    publisher.round();
    if (watch) {
      watch->wait(kOutboxCheck);
    } else {
      std::this_thread::sleep_for(kOutboxCheck);
    }
  }
}

}  // namespace vesk
