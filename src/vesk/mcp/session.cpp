#include "vesk/mcp/session.hpp"

#include <cstdio>
#include <span>
#include <utility>

#include "platform/environment.hpp"
#include "vesk/perch/perch_claim.hpp"
#include "vesk/mcp/jsonrpc.hpp"

namespace vesk::mcp {
namespace {

// What an agent client that starts the server names its session by.
constexpr const char* kClientSessionVariable = "CLAUDE_CODE_SESSION_ID";

// The host's events as the server needs them: the start handed to the
// claiming thread, stored messages announced, failures on standard error.
class SessionEvents : public HostEvents {
 public:
  SessionEvents(std::function<void(std::expected<HostReady, Error>)> started, std::function<void()> on_stored)
      : started_(std::move(started)), on_stored_(std::move(on_stored)) {}

  void ready(const HostReady& ready) override { started_(ready); }
  void stored(std::span<const HostMessage>) override {
    if (on_stored_) on_stored_();
  }
  void store_failed(const Error& error) override {
    std::fprintf(stderr, "vesk mcp: cannot store the messages received (their senders keep them): %s\n",
                 error.message.c_str());
  }

 private:
  std::function<void(std::expected<HostReady, Error>)> started_;
  std::function<void()> on_stored_;
};

}  // namespace

Session::Session(bool host, std::optional<std::uint32_t> parent_pid, std::function<void()> on_stored,
                 std::function<void(HostStop)> on_host_ended)
    : host_(host),
      parent_pid_(parent_pid),
      on_stored_(std::move(on_stored)),
      on_host_ended_(std::move(on_host_ended)) {}

Session::~Session() { release(); }

std::optional<std::string> Session::identity() const {
  const std::scoped_lock lock(mutex_);
  return identity_;
}

std::string Session::hosting_note() const {
  const std::scoped_lock lock(mutex_);
  return note_;
}

std::expected<ClaimOutcome, Error> Session::claim(const std::string& id) {
  std::unique_lock lock(mutex_);
  if (identity_) {
    return std::unexpected(
        Error("this server is already the perch " + *identity_ + "; its identity cannot change", ErrorKind::Refused));
  }
  ClaimOutcome outcome{.perch = id, .hosted = false, .address = std::nullopt, .hosted_by = std::nullopt};
  if (!host_) {
    identity_ = id;
    note_ = "This server does not host the perch " + id + " (--no-host): messages reach it only while something else hosts it or through its spool.";
    return outcome;
  }
  // Called with the lock held.
  const auto served_for = [&](std::uint32_t other) {
    identity_ = id;
    outcome.hosted_by = other;
    note_ = "The perch " + id + " is already hosted by process " + std::to_string(other) +
            "; this server reads and sends for it without hosting it.";
    return outcome;
  };
  if (const auto other = hosted_elsewhere(id, parent_pid_)) return served_for(*other);
  // An agent's session hosts the perch: its state is live, which list, show
  // and whoami report alike.
  HostOptions options{.id = id, .state = PerchState::Live, .parent_pid = parent_pid_, .mode = "mcp", .stop_requested = [this] {
                        const std::scoped_lock stop_lock(mutex_);
                        return stop_;
                      }};
  // The agent client's own session, where it names it, so that its hooks
  // find the perch of their session.
  if (auto client_session = env_var(kClientSessionVariable); client_session && !client_session->empty()) {
    options.session_id = std::move(*client_session);
    client_session_known_ = true;
  }
  stopper_ = std::make_shared<HostStopper>();
  options.stopper = stopper_;
  start_.reset();
  stop_ = false;
  thread_ = std::thread(&Session::host_thread, this, std::move(options));
  started_.wait(lock, [this] { return start_.has_value(); });
  if (!*start_) {
    const Error why = start_->error().with_context("cannot host the perch " + id + ": ");
    lock.unlock();
    thread_.join();
    // Another host took the perch while this one was starting: it is served
    // for all the same, as one found hosted before.
    if (why.kind == ErrorKind::Refused) {
      if (const auto other = hosted_elsewhere(id, parent_pid_)) {
        lock.lock();
        if (!identity_) return served_for(*other);
      }
    }
    return std::unexpected(why);
  }
  identity_ = id;
  outcome.hosted = true;
  outcome.address = (*start_)->address;
  return outcome;
}

void Session::assume(const std::string& id, std::string note) {
  const std::scoped_lock lock(mutex_);
  if (identity_) return;
  identity_ = id;
  note_ = std::move(note);
}

void Session::host_thread(HostOptions options) {
  SessionEvents events(
      [this](std::expected<HostReady, Error> start) {
        {
          const std::scoped_lock lock(mutex_);
          start_ = std::move(start);
        }
        started_.notify_all();
      },
      on_stored_);
  const auto stopped = run_host(options, events);
  bool was_up = false;
  {
    const std::scoped_lock lock(mutex_);
    was_up = start_.has_value();
    if (!was_up) start_ = std::unexpected(stopped ? Error("the host stopped before it was ready") : stopped.error());
    if (was_up && stopped && *stopped != HostStop::Requested) {
      note_ = "This server no longer hosts the perch " + options.id + "; it still reads and sends for it.";
    }
  }
  if (!was_up) {
    started_.notify_all();
    return;
  }
  if (stopped && *stopped != HostStop::Requested && on_host_ended_) on_host_ended_(*stopped);
}

void Session::adopt_client_session(const std::string& session_id) {
  std::optional<HostReady> host;
  {
    const std::scoped_lock lock(mutex_);
    if (client_session_known_ || session_id.empty() || !start_ || !*start_) return;
    client_session_known_ = true;
    host = **start_;
  }
  if (auto recorded = perch::record_session_id(host->dir, host->pid, session_id); !recorded) {
    std::fprintf(stderr, "vesk mcp: cannot record the client's session: %s\n", recorded.error().message.c_str());
  }
}

void Session::release() {
  std::shared_ptr<HostStopper> stopper;
  {
    const std::scoped_lock lock(mutex_);
    stop_ = true;
    stopper = stopper_;
  }
  if (stopper) stopper->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vesk::mcp
