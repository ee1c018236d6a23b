#include "vesk/relay/relay_loop.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "base/text/text.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/presence.hpp"
#include "common/relay/remote_address.hpp"
#include "common/spool/spool_watcher.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/names.hpp"
#include "platform/directory_watch.hpp"
#include "vesk/lease/lease_machines.hpp"
#include "vesk/list/list.hpp"
#include "vesk/relay/fetched_queue.hpp"
#include "vesk/relay/inbound.hpp"
#include "vesk/relay/pending_counts.hpp"
#include "vesk/relay/presence_mirror.hpp"
#include "vesk/relay/relay_publisher.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr int kFetchBatch = 256;
// The longest a fetch waits for the engine (a message that arrives ends the
// wait); also how soon the fetching thread sees that it is asked to stop.
constexpr std::chrono::milliseconds kFetchWait = 250ms;
// How often presence is looked after, and the stop request looked at.
constexpr std::chrono::milliseconds kPresenceRound = 100ms;
// How long the engine holds back a message this machine could not store.
constexpr std::chrono::milliseconds kStoreRetryDelay = 1000ms;
// The perches here are looked at for a change to put when the spool watcher
// saw one, and this often regardless, for the agents whose process ended
// (which no file shows): with the put's own time, such a change shows on the
// bucket within a second.
constexpr std::chrono::milliseconds kPresenceScan = 700ms;

// This machine's perches as other machines may address them.
MachinePresence presence_here(const std::string& machine, PendingCounts& pending) {
  MachinePresence presence{.machine = machine, .perches = {}, .heartbeat = 0};
  for (ListedPerch& listed : every_perch([&pending](const std::filesystem::path& dir) { return pending.count(dir); })) {
    if (is_subject_token(listed.info.id)) presence.perches.push_back(std::move(listed.info));
  }
  pending.forget_uncounted();
  return presence;
}

// `presence` with every pending count 0: what a put says but its counts.
MachinePresence without_counts(MachinePresence presence) {
  for (PerchInfo& perch : presence.perches) perch.pending = 0;
  return presence;
}

// Writes to the lease database at the home's root (not a reader's traces):
// without a watch, a lease changed here is put at the next scan.
std::optional<DirectoryWatch> watch_leases() {
  const auto counts = [](const std::filesystem::path& name, DirectoryChange change) {
    return path_to_text_lossy(name).starts_with(names::kLeases) && is_written_change(name, change);
  };
  auto watch = DirectoryWatch::open_tree(located_home_root(), 0, counts);
  if (!watch) return std::nullopt;
  return std::move(*watch);
}

class Loop {
 public:
  Loop(RelayLink& link, sqlite::Connection& outbox, const std::string& machine, const RelayCallbacks& callbacks,
       ConnectionReport& report)
      : link_(link), outbox_(outbox), machine_(machine), callbacks_(callbacks), report_(report), mirror_(machine) {}

  // Shares presence here; publishes, fetches and stores on threads of their
  // own (the publisher with its own connection to the outbox), so that a
  // batch is stored while the next is fetched, and neither waits for
  // presence.
  std::expected<void, Error> run(sqlite::Connection& publisher_outbox) {
    std::atomic<bool> stop{false};
    const std::function<void(const std::string&)> note_line = [this](const std::string& line) { note(line); };
    std::thread publisher([&] { publish_outbox(link_, publisher_outbox, machine_, note_line, stop); });
    std::thread fetcher([&] { fetch_until(stop); });
    std::thread storer([this] { store_until_closed(); });
    while (!(callbacks_.stop_requested && callbacks_.stop_requested())) {
      const ConnectionView connection = link_.connection();
      report_.observe(connection);
      if (connection.closed) break;  // the caller makes a new one
      share_presence();
      wait_round();
    }
    stop.store(true);
    fetcher.join();
    fetched_.close();
    storer.join();
    leave();
    publisher.join();
    return {};
  }

 private:
  // One line at a time, from either thread.
  void note(const std::string& line) {
    const std::lock_guard lock(note_mutex_);
    if (callbacks_.note) callbacks_.note(line);
  }

  // Waits out one round of presence; a lease taken or given up here ends it
  // early, to be put at once.
  void wait_round() {
    if (!lease_watch_) return std::this_thread::sleep_for(kPresenceRound);
    if (lease_watch_->wait(kPresenceRound)) leases_changed_ = true;
  }

  // Puts this machine's perches when they changed, and at least every
  // kPresenceRefresh (the heartbeat); mirrors what the others put.
  void share_presence() {
    const auto now = std::chrono::steady_clock::now();
    if (perches_changed_.exchange(false) || std::exchange(leases_changed_, false) || now >= next_scan_) {
      next_scan_ = now + kPresenceScan;
      MachinePresence here = presence_here(machine_, pending_);
      here.leases = leases_here();
      share_leases_within(here);
      const std::string value = to_json(here);
      // A perch or a lease that came, went or changed is put at once; a
      // change of pending counts alone (every message that lands makes one)
      // waits out a scan's time since the last put, so that traffic puts no
      // more often than the scan would.
      const std::string shape = to_json(without_counts(here));
      const bool counts_only = shape == last_put_shape_;
      if ((value != last_put_ && (!counts_only || now >= last_put_at_ + kPresenceScan)) || now >= next_heartbeat_) {
        if (link_.put_presence(presence_key(machine_), value)) {
          last_put_ = value;
          last_put_shape_ = shape;
          last_put_at_ = now;
          next_heartbeat_ = now + kPresenceRefresh;
          presence_failing_ = false;
        } else if (!presence_failing_) {
          presence_failing_ = true;
          note("cannot put this machine's perches: " + link_.last_error().message + "; tried again");
        }
      }
    }
    // A value that is not usable is said each time it comes; a mirror that
    // cannot be written, once until it can again.
    for (const PresenceChange& change : link_.presence_changes()) {
      auto applied = mirror_.apply(change);
      if (!applied && applied.error().is_invalid_data()) {
        note("the presence of " + change.key + " is not usable (" + applied.error().message + "); ignored");
      } else if (!applied && !mirror_failing_) {
        note("cannot update the presence mirror: " + applied.error().message + "; tried again at that machine's next put");
      }
      if (applied.has_value() || !applied.error().is_invalid_data()) mirror_failing_ = !applied;
    }
  }

  // This machine's valid leases, beside its perches. A lease database that
  // cannot be read leaves what was put last (said once until it can again):
  // leases are not dropped on a reader's trouble.
  std::vector<MachineLease> leases_here() {
    auto leases = leases_to_publish();
    if (!leases) {
      if (!leases_failing_) note("cannot read this machine's leases: " + leases.error().message + "; tried again");
      leases_failing_ = true;
      return last_leases_;
    }
    leases_failing_ = false;
    last_leases_ = std::move(*leases);
    return last_leases_;
  }

  // Leaves out of `here` the leases that would make it larger than the
  // engine takes (a value it refuses would keep the perches from the others
  // too), saying so each time their count changes.
  void share_leases_within(MachinePresence& here) {
    const std::size_t limit = link_.largest_presence_value();
    const std::size_t left_out = limit == 0 ? 0 : keep_leases_within(here, limit);
    if (left_out == leases_left_out_) return;
    if (left_out == 0) {
      note("every lease of this machine is shared again");
    } else {
      note(std::to_string(left_out) + " of this machine's leases are not shared with the other machines: with them " +
           "its presence would pass the engine's limit of " + std::to_string(limit) +
           " bytes; the leases taken first are shared");
    }
    leases_left_out_ = left_out;
  }

  // This machine's perches, every one offline, and no lease: what the others
  // show once it has gone (a relay that ends without this goes stale in time).
  void leave() {
    MachinePresence gone = presence_here(machine_, pending_);
    for (PerchInfo& perch : gone.perches) {
      perch.online = false;
      perch.is_live = false;
    }
    if (!link_.put_presence(presence_key(machine_), to_json(gone))) {
      note("cannot say that this machine is leaving: " + link_.last_error().message);
    }
  }

  // Fetches until `stop` holds. What the engine sent while the connection
  // was being made again is lost on the way, and would come again after
  // newer messages: after a reconnect the engine is made to deliver again
  // everything from the first message not acknowledged, in order, and a
  // batch fetched across a reconnect is not passed on.
  void fetch_until(const std::atomic<bool>& stop) {
    std::uint64_t reconnects_seen = link_.reconnects();
    bool rewind_failing = false;
    while (!stop.load()) {
      const std::uint64_t before = link_.reconnects();
      if (before != reconnects_seen) {
        const RelayLink::Rewind rewound = link_.rewind();
        if (rewound == RelayLink::Rewind::Failed && !rewind_failing) {
          note("cannot have the engine deliver again what was lost: " + link_.last_error().message + "; tried again");
        } else if (rewound == RelayLink::Rewind::Refused) {
          note(link_.last_error().message);
        }
        rewind_failing = rewound == RelayLink::Rewind::Failed;
        if (!rewind_failing) reconnects_seen = before;
      }
      std::vector<Fetched> fetched = link_.fetch(kFetchBatch, kFetchWait);
      if (!fetched.empty() && link_.reconnects() == before) fetched_.push(std::move(fetched));
    }
  }

  // Stores what is fetched, batch by batch, until the queue is closed and
  // empty; idle spools are closed on the way.
  void store_until_closed() {
    while (std::optional<std::vector<Fetched>> batch = fetched_.pop(kFetchWait)) {
      handle_all(*batch);
      spools_.close_idle();
    }
  }

  // Receipts and dead letters one by one; messages for one perch stored in
  // one transaction of its spool, each acknowledged once that committed.
  void handle_all(std::vector<Fetched>& fetched) {
    std::vector<Envelope> envelopes(fetched.size());
    std::map<std::string, std::vector<std::size_t>> by_perch;
    for (std::size_t i = 0; i < fetched.size(); ++i) {
      auto envelope = read(fetched[i]);
      if (!envelope) {
        dead_letter(fetched[i], envelope.error().message);
      } else if (envelope->kind == EnvelopeKind::Receipt) {
        if (auto recorded = record_receipt(outbox_, envelope->about, envelope->from_machine, envelope->status); !recorded) {
          retry(fetched[i], "cannot record a receipt: " + recorded.error().message);
        } else {
          // A receipt delivered again, or about what was not sent there, is no news.
          if (*recorded) {
            note("message " + envelope->about + " to " + to_text(RemoteAddress{envelope->to, envelope->from_machine}) +
                 " came back: no such perch there (" + envelope->status + "; `vesk log` shows it)");
          }
          link_.ack(fetched[i]);
        }
      } else {
        envelopes[i] = std::move(*envelope);
        by_perch[envelopes[i].to].push_back(i);
      }
    }
    for (auto& [to, indexes] : by_perch) store_for_perch(to, indexes, fetched, envelopes);
  }

  // Stores the messages for perch `to` (at `indexes`), in the stream's order.
  // One that cannot be stored is asked again later and held: until it is
  // back and stored, nothing after it for that perch is stored (each is
  // asked again too), so that the engine's redelivery, which comes after
  // newer messages, does not put it behind them.
  void store_for_perch(const std::string& to, std::vector<std::size_t>& indexes, std::vector<Fetched>& fetched,
                       const std::vector<Envelope>& envelopes) {
    std::ranges::sort(indexes, {}, [&fetched](std::size_t i) { return fetched[i].stream_sequence; });
    std::set<std::uint64_t>& held = held_[to];
    std::size_t storable = 0;
    for (auto next_held = held.begin(); storable < indexes.size(); ++storable) {
      const std::uint64_t sequence = fetched[indexes[storable]].stream_sequence;
      if (next_held != held.end() && *next_held < sequence) break;  // one before it is still away
      if (next_held != held.end() && *next_held == sequence) ++next_held;
    }
    const auto ask_again = [&](std::size_t i) {
      link_.nak(fetched[i], kStoreRetryDelay);
      held.insert(fetched[i].stream_sequence);
    };
    std::vector<const Envelope*> messages;
    for (std::size_t k = 0; k < storable; ++k) messages.push_back(&envelopes[indexes[k]]);
    auto delivered = deliver_inbound_all(spools_, messages);
    if (!delivered) note("cannot store messages for " + to + ": " + delivered.error().message + "; asked again later");
    for (std::size_t k = 0; k < storable; ++k) {
      const std::size_t i = indexes[k];
      if (!delivered) {
        ask_again(i);
      } else if ((*delivered)[k] == InboundResult::NoPerch && !answer_no_perch(envelopes[i])) {
        note("cannot send a no_perch receipt: " + link_.last_error().message + "; asked again later");
        ask_again(i);
      } else {
        link_.ack(fetched[i]);
        held.erase(fetched[i].stream_sequence);
      }
    }
    for (std::size_t k = storable; k < indexes.size(); ++k) ask_again(indexes[k]);
    if (held.empty()) held_.erase(to);
  }

  // The envelope in `message`, which must have come on its own subject: the
  // sending machine is the one the subject names (the engine lets each
  // machine publish only under its own name), never only what the
  // envelope says.
  std::expected<Envelope, Error> read(const Fetched& message) const {
    auto envelope = parse_envelope(message.data);
    if (!envelope) return envelope;
    if (auto matches = check_envelope_subject(*envelope, message.subject, machine_); !matches) {
      return std::unexpected(matches.error());
    }
    return envelope;
  }

  // Tells the sender's machine that `message` found no perch here.
  bool answer_no_perch(const Envelope& message) {
    const Envelope receipt = receipt_envelope(message, machine_, "no_perch");
    return link_.publish(receipt_subject(message.from_machine, machine_), receipt.id, to_json(receipt)) != PublishResult::Failed;
  }

  void dead_letter(Fetched& message, const std::string& reason) {
    if (auto kept = record_dead_letter(outbox_, message.subject, reason, message.data); !kept) {
      return retry(message, "cannot record a dead letter: " + kept.error().message);
    }
    note("a message on " + message.subject + " was refused (" + reason + "); kept as a dead letter");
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
  ConnectionReport& report_;
  FetchedQueue fetched_;
  KeptSpools spools_;  // the storing thread's
  // By perch, the stream sequences of its messages asked again and not yet
  // stored; the storing thread's.
  std::map<std::string, std::set<std::uint64_t>> held_;
  PendingCounts pending_;
  PresenceMirror mirror_;
  std::mutex note_mutex_;
  std::chrono::steady_clock::time_point next_scan_{};
  std::chrono::steady_clock::time_point next_heartbeat_{};
  std::string last_put_;
  std::string last_put_shape_;  // last_put_ without its pending counts
  std::chrono::steady_clock::time_point last_put_at_{};
  std::vector<MachineLease> last_leases_;
  bool presence_failing_ = false;
  bool leases_failing_ = false;
  std::size_t leases_left_out_ = 0;
  bool mirror_failing_ = false;
  std::optional<DirectoryWatch> lease_watch_ = watch_leases();
  bool leases_changed_ = false;
  std::atomic<bool> perches_changed_{false};
  SpoolWatcher perch_watcher_{[this] { perches_changed_.store(true); }};  // last: it ends first
};

}  // namespace

std::expected<void, Error> relay_loop(RelayLink& link, const std::string& machine, const RelayCallbacks& callbacks,
                                      ConnectionReport& report) {
  auto outbox = open_outbox();
  if (!outbox) return std::unexpected(outbox.error().with_context("cannot open the outbox: "));
  auto publisher_outbox = open_outbox();
  if (!publisher_outbox) return std::unexpected(publisher_outbox.error().with_context("cannot open the outbox: "));
  // The publisher writes only the marks "sent" (and "too_large"): a mark
  // that a power cut takes back costs a second publish, which the engine
  // drops by its id. So its commits skip the wait for the disk; the
  // messages themselves were made durable by their senders' commits.
  if (auto relaxed = publisher_outbox->exec("PRAGMA synchronous = NORMAL"); !relaxed) {
    return std::unexpected(relaxed.error().with_context("cannot open the outbox: "));
  }
  return Loop(link, *outbox, machine, callbacks, report).run(*publisher_outbox);
}

}  // namespace vesk
