#include "vesk/perch/receiver.hpp"

#include <boost/asio.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/process.hpp"
#include "common/protocol/frame_reader.hpp"
#include "common/registry/registry.hpp"
#include "common/spool/spool.hpp"
#include "common/veskery/names.hpp"
#include "platform/peer_owner.hpp"

namespace fs = std::filesystem;

namespace vesk::perch {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{100};
// The registry row costs a database open: once a second is soon enough.
constexpr int kTicksPerRegistryCheck = 10;

struct Connection {
  explicit Connection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
  boost::asio::ip::tcp::socket socket;
  FrameReader reader;
  std::array<char, 8192> buffer{};
  Clock::time_point last_heard = Clock::now();
  bool whole = false;  // its frame has been read and is being (or waits to be) stored
};

// An abortive close: the peer sees a reset, never the orderly close that
// acknowledges a stored frame. Every accepted socket is set up this way (see
// accept_next), so this also holds when the process dies with it open.
void reset(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

TcpEndpoint endpoint_of(const boost::asio::ip::tcp::endpoint& endpoint) {
  TcpEndpoint out;
  const boost::asio::ip::address address = endpoint.address();
  out.is_v6 = address.is_v6();
  if (out.is_v6) {
    out.ip = address.to_v6().to_bytes();
  } else {
    const auto v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), out.ip.begin());
  }
  out.port = endpoint.port();
  return out;
}

// The acknowledgement: an orderly close, once the frame's row is committed.
void close_in_order(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(false, 0), ignored);
  socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

std::expected<sqlite::Connection, Error> open_host_spool(const std::filesystem::path& dir) {
  auto spool = open_spool(dir);
  if (!spool) return std::unexpected(spool.error().with_context("cannot open the spool: "));
  if (auto normal = spool->exec("PRAGMA synchronous = NORMAL"); !normal) {
    return std::unexpected(normal.error().with_context("cannot set up the spool: "));
  }
  return spool;
}

struct Receiver::Impl {
  Impl(const PerchClaim& c, const HostOptions& o, sqlite::Connection s, HostEvents& e)
      : claim(c), options(o), events(e), spool(std::move(s)) {}

  const PerchClaim& claim;
  const HostOptions& options;
  HostEvents& events;

  // The event loop: every socket and timer, on the thread that calls run().
  boost::asio::io_context loop;
  boost::asio::ip::tcp::acceptor acceptor{loop};
  boost::asio::steady_timer tick{loop};
  boost::asio::steady_timer accept_retry{loop};
  std::unordered_set<std::shared_ptr<Connection>> open;
  std::vector<std::shared_ptr<Connection>> unchecked;  // accepted, their owners not yet looked up
  bool checking_now = false;
  std::vector<std::shared_ptr<Connection>> waiting;  // whole frames not yet handed to storage
  std::vector<NewMessage> waiting_messages;
  std::vector<std::shared_ptr<Connection>> storing;  // the group being stored
  bool storing_now = false;
  bool registry_check_running = false;
  unsigned ticks = 0;
  std::optional<HostStop> stop_reason;

  // Storage: the spool and the registry check, on a thread of their own, so
  // that a commit (or a busy database) never holds up the sockets. While one
  // group is being committed, the frames that complete gather into the next.
  boost::asio::io_context storage;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> storage_work{storage.get_executor()};
  sqlite::Connection spool;

  // The owners of new connections, on a thread of their own too: a slow
  // answer from the system holds up neither the sockets nor the commits.
  boost::asio::io_context checker;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> checker_work{checker.get_executor()};

  void accept_next() {
    acceptor.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
      if (stop_reason) {
        reset(socket);
        return;
      }
      if (ec) {
        // Out of descriptors, or a connection that failed before it was
        // taken: try again shortly rather than spin.
        accept_retry.expires_after(kTick);
        accept_retry.async_wait([this](const boost::system::error_code& e) {
          if (!e && !stop_reason) accept_next();
        });
        return;
      }
      boost::system::error_code ignored;
      socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
      auto connection = std::make_shared<Connection>(std::move(socket));
      open.insert(connection);
      unchecked.push_back(connection);
      if (!checking_now) check_owners();
      accept_next();
    });
  }

  // Only connections from the host's own user are served, and nothing is read
  // before that is known: another user's message is never taken in. A
  // connection whose owner cannot be established counts as another user's.
  // The owners are looked up away from the sockets, all the connections
  // accepted meanwhile at once: where the system hands out only its whole
  // table of sockets, one read of it then serves a crowd.
  void check_owners() {
    std::vector<std::shared_ptr<Connection>> batch;
    std::vector<AcceptedConnection> ends;
    for (const auto& c : std::exchange(unchecked, {})) {
      boost::system::error_code local_ec, remote_ec;
      const auto local = c->socket.local_endpoint(local_ec);
      const auto remote = c->socket.remote_endpoint(remote_ec);
      if (local_ec || remote_ec) {
        drop(c);
        continue;
      }
      batch.push_back(c);
      ends.push_back({endpoint_of(local), endpoint_of(remote)});
    }
    if (batch.empty()) return;
    checking_now = true;
    boost::asio::post(checker, [this, batch = std::move(batch), ends = std::move(ends),
                         work = boost::asio::make_work_guard(loop)]() mutable {
      auto owners = peers_are_own_user(ends);
      boost::asio::post(loop, [this, batch = std::move(batch), owners = std::move(owners)] {
        for (std::size_t i = 0; i < batch.size(); ++i) {
          const auto& c = batch[i];
          if (!c->socket.is_open()) continue;  // reset meanwhile: silent too long, or the host is stopping
          if (owners[i] && *owners[i]) {
            c->last_heard = Clock::now();  // its silence counts from here
            read_more(c);
          } else {
            drop(c);
          }
        }
        checking_now = false;
        if (!unchecked.empty()) check_owners();
      });
    });
  }

  void read_more(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(boost::asio::buffer(c->buffer), [this, c](const boost::system::error_code& ec, std::size_t n) {
      if (!c->socket.is_open()) return;  // reset meanwhile: silent too long, or the host is stopping
      if (ec) {
        drop(c);  // ended or failed before its frame was whole: nothing is stored
        return;
      }
      c->last_heard = Clock::now();
      c->reader.feed({c->buffer.data(), n});
      switch (c->reader.state()) {
        case FrameReader::State::NeedMore: read_more(c); return;
        case FrameReader::State::TooLong: drop(c); return;
        case FrameReader::State::Complete: break;
      }
      // Nothing more is read: the sender's half-close (and anything a
      // misbehaving one adds) stays unread.
      c->whole = true;
      ReceivedText text = parse_message_text(c->reader.take_text());
      waiting.push_back(c);
      waiting_messages.push_back({std::move(text.from), std::move(text.body)});
      if (!storing_now) store_waiting();
    });
  }

  void drop(const std::shared_ptr<Connection>& c) {
    reset(c->socket);
    open.erase(c);
  }

  // On the storage thread. A spool removed or replaced under the host (by
  // hand, or a perch made again) is opened anew: rows committed into a file
  // that no path names would be acknowledged, and lost.
  std::expected<std::vector<StoredMessage>, Error> append_to_spool(const std::vector<NewMessage>& messages) {
    if (spool.file_has_moved()) {
      auto reopened = open_host_spool(claim.dir);
      if (!reopened) return std::unexpected(reopened.error());
      spool = std::move(*reopened);
    }
    return append_messages(spool, messages);
  }

  void store_waiting() {
    storing = std::exchange(waiting, {});
    storing_now = true;
    boost::asio::post(storage, [this, messages = std::exchange(waiting_messages, {}),
                         work = boost::asio::make_work_guard(loop)]() mutable {
      auto rows = append_to_spool(messages);
      if (rows) mark_has_messages(claim.dir);
      boost::asio::post(loop, [this, stored = rows.has_value()] { acknowledge(stored); });
      if (!rows) {
        events.store_failed(rows.error());
        return;
      }
      std::vector<HostMessage> stored;
      stored.reserve(messages.size());
      for (std::size_t i = 0; i < messages.size(); ++i) {
        stored.push_back({(*rows)[i].id, std::move(messages[i].from), std::move(messages[i].body),
                          (*rows)[i].created_at});
      }
      events.stored(stored);
    });
  }

  void acknowledge(bool stored) {
    for (const auto& c : storing) {
      if (stored) {
        close_in_order(c->socket);
      } else {
        reset(c->socket);  // not stored: its sender keeps the message
      }
      open.erase(c);
    }
    storing.clear();
    storing_now = false;
    if (!waiting.empty()) store_waiting();
  }

  void schedule_tick() {
    tick.expires_after(kTick);
    tick.async_wait([this](const boost::system::error_code& ec) {
      if (ec || stop_reason) return;
      on_tick();
      if (!stop_reason) schedule_tick();
    });
  }

  void on_tick() {
    if (options.stop_requested && options.stop_requested()) return begin_stop(HostStop::Requested);
    std::error_code ec;
    if (fs::exists(claim.dir / names::kPoison, ec)) return begin_stop(HostStop::Poisoned);
    if (options.parent_pid && !process_alive(*options.parent_pid)) return begin_stop(HostStop::ParentEnded);
    const auto now = Clock::now();
    for (auto it = open.begin(); it != open.end();) {
      const auto& c = *it;
      if (!c->whole && now - c->last_heard >= options.silence_limit) {
        reset(c->socket);
        it = open.erase(it);
      } else {
        ++it;
      }
    }
    if (++ticks % kTicksPerRegistryCheck == 1 && !registry_check_running) check_registry();
  }

  // On the storage thread: a busy registry must not hold up the sockets.
  void check_registry() {
    registry_check_running = true;
    boost::asio::post(storage, [this, work = boost::asio::make_work_guard(loop)] {
      const auto pid = registry_pid_of(claim.id, claim.veskery);
      const bool replaced = pid && *pid != claim.pid;
      boost::asio::post(loop, [this, replaced] {
        registry_check_running = false;
        if (replaced) begin_stop(HostStop::Replaced);
      });
    });
  }

  // No more connections; those whose frame is not whole are reset. Frames
  // already whole are still stored and acknowledged, after which the loop
  // runs out of work and ends.
  void begin_stop(HostStop reason) {
    if (stop_reason) return;
    stop_reason = reason;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    tick.cancel();
    accept_retry.cancel();
    unchecked.clear();
    for (auto it = open.begin(); it != open.end();) {
      if (!(*it)->whole) {
        reset((*it)->socket);
        it = open.erase(it);
      } else {
        ++it;
      }
    }
  }
};

Receiver::Receiver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Receiver::~Receiver() = default;

std::expected<std::unique_ptr<Receiver>, Error> Receiver::listen(const PerchClaim& claim, const HostOptions& options,
                                                                 sqlite::Connection spool, HostEvents& events) {
  auto impl = std::make_unique<Impl>(claim, options, std::move(spool), events);
  // Loopback only: nothing outside this machine can reach a perch.
  const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), 0);
  boost::system::error_code ec;
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(
        Error("cannot listen on 127.0.0.1: " + ec.message(), ErrorKind::Io, ErrorDomain::Socket, ec.value()));
  }
  return std::unique_ptr<Receiver>(new Receiver(std::move(impl)));
}

std::string Receiver::address() const {
  boost::system::error_code ec;
  const auto endpoint = impl_->acceptor.local_endpoint(ec);
  return "127.0.0.1:" + std::to_string(ec ? 0 : endpoint.port());
}

HostStop Receiver::run() {
  Impl& impl = *impl_;
  std::thread storage_thread([&impl] { impl.storage.run(); });
  std::thread checker_thread([&impl] { impl.checker.run(); });
  impl.accept_next();
  impl.schedule_tick();
  if (impl.options.stopper) {
    impl.options.stopper->attach([&impl] { boost::asio::post(impl.loop, [&impl] { impl.begin_stop(HostStop::Requested); }); });
  }
  impl.loop.run();
  if (impl.options.stopper) impl.options.stopper->detach();
  impl.checker_work.reset();
  checker_thread.join();
  impl.storage_work.reset();
  storage_thread.join();
  return impl.stop_reason.value_or(HostStop::Requested);
}

}  // namespace vesk::perch
