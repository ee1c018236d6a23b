#pragma once
// The live side of the page (internal to the web module): one watcher
// thread, shared by every open event stream, first brings the log's index
// up to date, then, while a stream is open, looks at the spools through it
// whenever the home's spool watcher saw a change (and at the perches every
// second, the leases twice a second), and
// queues for each stream, in the text form of Server-Sent Events:
//   event: message  data: a `vesk log` record, for each message that landed
//   event: perches  data: perches_json(), when the perches changed
//   event: leases   data: the leases reply, when they changed
//   event: ready    data: {}, once the stream misses nothing that lands
//                   from then on: a page loads what it shows after this
//   event: problem  data: {"error"}, when the spools cannot be read
// A message that landed just before `ready` may come both ways; the page
// tells them apart by perch and id.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/spool/spool_watcher.hpp"

namespace vesk::web {

class EventStream {
 public:
  // Called (on the hub's thread) whenever something was queued or the
  // stream closed; the reader then calls take().
  explicit EventStream(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

  // The events queued since the last call (empty text when none are);
  // nullopt once the stream is closed (the hub closed, or the reader fell
  // too far behind).
  std::optional<std::string> take();

 private:
  friend class EventHub;
  void push(std::string_view name, std::string_view data);
  void close();

  const std::function<void()> on_change_;
  std::mutex mutex_;
  std::string queued_;
  bool closed_ = false;
  bool ready_ = false;  // the hub's own (watcher thread only)
};

class EventHub {
 public:
  EventHub();
  ~EventHub();  // close()
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // A new stream; nullptr when as many as kMaxStreams are open, or the hub
  // is closed. The stream is the hub's until the caller lets it go.
  std::shared_ptr<EventStream> open(std::function<void()> on_change);
  // Closes every stream and ends the watcher. Idempotent.
  void close();

  static constexpr std::size_t kMaxStreams = 8;

 private:
  void watch();
  std::vector<std::shared_ptr<EventStream>> open_streams();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::weak_ptr<EventStream>> streams_;
  bool closing_ = false;
  bool newcomer_ = false;        // a stream opened since the last look
  bool spools_changed_ = false;  // the spool watcher saw a change since the last look
  std::thread watcher_;
  SpoolWatcher spool_watcher_;  // last: it ends before what it wakes
};

}  // namespace vesk::web
