#include "vesk/web/event_hub.hpp"

#include <algorithm>
#include <utility>

#include "vesk/log/log.hpp"
#include "vesk/log/log_overview.hpp"
#include "vesk/web/log_query.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {
namespace {

using Clock = std::chrono::steady_clock;

// The spools are looked at when the watcher saw a change; the perches and the
// leases also change with processes that end and with time, which no file
// shows: they are looked at this often, and after a message landed.
constexpr std::chrono::milliseconds kPerchesEvery{1000};
// Leases end by themselves (expiry, a holder gone): a change shows within a second.
constexpr std::chrono::milliseconds kLeasesEvery{500};
// A stream whose reader lets this much pile up is closed; its page reconnects and reloads.
constexpr std::size_t kMaxQueued = 8u << 20;

}  // namespace

std::optional<std::string> EventStream::take() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return std::exchange(queued_, {});
}

void EventStream::push(std::string_view name, std::string_view data) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The data is compact JSON: one line, so one data field.
    queued_.append("event: ").append(name).append("\ndata: ").append(data).append("\n\n");
    if (queued_.size() > kMaxQueued) closed_ = true;
  }
  on_change_();
}

void EventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  on_change_();
}

EventHub::EventHub()
    : watcher_([this] { watch(); }),
      spool_watcher_([this] {
        {
          std::lock_guard lock(mutex_);
          spools_changed_ = true;
        }
        wake_.notify_all();
      }) {}

EventHub::~EventHub() { close(); }

std::shared_ptr<EventStream> EventHub::open(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const auto& stream) { return stream.expired(); });
  if (closing_ || streams_.size() >= kMaxStreams) return nullptr;
  auto stream = std::make_shared<EventStream>(std::move(on_change));
  streams_.push_back(stream);
  newcomer_ = true;
  wake_.notify_all();
  return stream;
}

void EventHub::close() {
  std::vector<std::shared_ptr<EventStream>> streams;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    closing_ = true;
    streams = open_streams();
  }
  wake_.notify_all();
  for (const auto& stream : streams) stream->close();
  if (watcher_.joinable()) watcher_.join();
}

// Called with mutex_ held.
std::vector<std::shared_ptr<EventStream>> EventHub::open_streams() {
  std::vector<std::shared_ptr<EventStream>> streams;
  for (const auto& weak : streams_) {
    if (auto stream = weak.lock()) streams.push_back(std::move(stream));
  }
  return streams;
}

void EventHub::watch() {
  // Whatever the index lacks is taken in now, before the page's first requests need it.
  (void)prepare_index([this] {
    std::lock_guard lock(mutex_);
    return closing_;
  });
  std::optional<LogFollower> follower;
  std::string perches, leases, problem;
  Clock::time_point perches_at{}, leases_at{};
  for (;;) {
    std::vector<std::shared_ptr<EventStream>> streams;
    bool changed = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, std::min(perches_at + kPerchesEvery, leases_at + kLeasesEvery),
                       [this] { return closing_ || spools_changed_ || newcomer_; });
      if (closing_) return;
      changed = std::exchange(spools_changed_, false);
      newcomer_ = false;
      streams = open_streams();
      if (streams.empty()) {
        // Nobody watches: nothing is read until someone does, and then from that moment.
        follower.reset();
        perches.clear();
        leases.clear();
        std::erase_if(streams_, [](const auto& stream) { return stream.expired(); });
        wake_.wait(lock, [this] { return closing_ || !streams_.empty(); });
        continue;
      }
    }
    const auto broadcast = [&streams](std::string_view name, std::string_view data) {
      for (const auto& stream : streams) stream->push(name, data);
    };

    bool landed = false;
    if (!follower) {
      // Its first look takes in what is stored now (the limit keeps that read small).
      LogRequest newest;
      newest.limit = 1;
      newest.through_index = true;
      follower.emplace(newest);
      (void)follower->poll();
    } else if (changed) {
      if (auto messages = follower->poll(); messages) {
        problem.clear();
        for (const LogMessage& message : *messages) broadcast("message", to_json(message).value_or("null"));
        landed = !messages->empty();
      } else if (messages.error().message != problem) {
        problem = messages.error().message;
        broadcast("problem", error_reply(500, problem).body);
      }
    }

    const bool newcomer = std::ranges::any_of(streams, [](const auto& stream) { return !stream->ready_; });
    // A change goes to every stream; what stands goes to a stream that has
    // not had it yet, before its `ready`.
    const auto share = [&](std::string_view name, std::string& last, std::string now_json) {
      if (now_json != last) {
        broadcast(name, now_json);
      } else {
        for (const auto& stream : streams) {
          if (!stream->ready_) stream->push(name, now_json);
        }
      }
      last = std::move(now_json);
    };
    const Clock::time_point now = Clock::now();
    if (landed || newcomer || now - perches_at >= kPerchesEvery) {
      perches_at = now;
      share("perches", perches, perches_json());
    }
    if (newcomer || now - leases_at >= kLeasesEvery) {
      leases_at = now;
      share("leases", leases, leases_reply().body);
    }
    for (const auto& stream : streams) {
      if (stream->ready_) continue;
      stream->ready_ = true;
      stream->push("ready", "{}");
    }
  }
}

}  // namespace vesk::web
