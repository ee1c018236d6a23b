#pragma once
// The presence bucket on the NATS C client (built only with it): made when
// missing, put into, and watched. Internal to the relay.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <nats/nats.h>

#include "base/error.hpp"
#include "vesk/relay/relay_loop.hpp"

namespace vesk::relay_nats {

struct KeyValueDelete {
  void operator()(kvStore* kv) const { kvStore_Destroy(kv); }
};
using KeyValuePtr = std::unique_ptr<kvStore, KeyValueDelete>;

// The bucket, made when missing (file storage, `replicas` copies, only the
// latest value of each key); one that exists is used as it is.
std::expected<KeyValuePtr, Error> ensure_presence_bucket(jsCtx* js, int replicas);

// What arrives on the bucket: every key's latest value at first, then each
// change. A watch that failed, or that has heard nothing (not even this
// machine's own heartbeat) for longer than a heartbeat should take, is made
// again, which gives every latest value once more.
class PresenceWatch {
 public:
  explicit PresenceWatch(kvStore* kv) : kv_(kv) {}
  ~PresenceWatch();
  PresenceWatch(const PresenceWatch&) = delete;
  PresenceWatch& operator=(const PresenceWatch&) = delete;

  std::vector<PresenceChange> changes();

 private:
  void restart();

  kvStore* kv_;
  kvWatcher* watcher_ = nullptr;
  std::chrono::steady_clock::time_point last_heard_{};
};

// Puts `value` under `key`; the error says why not.
std::expected<void, Error> put_presence(kvStore* kv, const std::string& key, const std::string& value);

}  // namespace vesk::relay_nats
