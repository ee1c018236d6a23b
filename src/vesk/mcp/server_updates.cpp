// The server's news for the client: resources' updates to the session's
// subscriptions and to each listen, and the notice that wakes the session
// when messages land.

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "common/perch_path/perch_path.hpp"
#include "common/spool/spool_reader.hpp"
#include "vesk/mcp/resources.hpp"
#include "vesk/mcp/server.hpp"
#include "vesk/mcp/wake_notice.hpp"

namespace vesk::mcp {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSubscriptionMeta = "io.modelcontextprotocol/subscriptionId";
// The inbox is read at a change the watcher saw only when its files show
// one, and at this age regardless, for file systems slow to show it.
constexpr std::chrono::milliseconds kInboxReadAnyway{2000};
// The perches change with processes that end, which no file shows.
constexpr std::chrono::milliseconds kPerchesLook{1000};
// Notices of landed messages come at most this often, covering what landed meanwhile.
constexpr std::chrono::seconds kWakeEvery{1};

}  // namespace

RpcReply Server::listen(const Json& params, InFlight& call) {
  const auto filter = params.find("notifications");
  Listen listen{.id = call.id, .fingerprints = {}};
  Json honored = Json::object();
  // Only the resources' updates can be heard: no list of ours changes.
  if (filter != params.end() && filter->is_object()) {
    if (const auto uris = filter->find("resourceSubscriptions"); uris != filter->end() && uris->is_array()) {
      honored["resourceSubscriptions"] = Json::array();
      for (const Json& uri : *uris) {
        if (!uri.is_string() || !is_resource(uri.get<std::string>())) continue;
        honored["resourceSubscriptions"].push_back(uri);
        listen.fingerprints.insert_or_assign(uri.get<std::string>(),
                                             resource_fingerprint(uri.get<std::string>(), session_.identity()));
      }
    }
  }
  const std::string key = compact_json(call.id);
  {
    const std::scoped_lock lock(mutex_);
    if (listens_.contains(key)) {
      return error_reply(kInvalidRequest, "Invalid Request: a request with this id is still running");
    }
  }
  Json meta = Json::object();
  meta[kSubscriptionMeta] = call.id;
  write_line(notification_line("notifications/subscriptions/acknowledged",
                               Json{{"_meta", std::move(meta)}, {"notifications", std::move(honored)}}));
  {
    // A listen cancelled while it was being set up is over already.
    const std::scoped_lock lock(mutex_);
    if (!call.dropped) listens_.insert_or_assign(key, std::move(listen));
  }
  RpcReply open;
  open.deferred = true;
  return open;
}

RpcReply Server::subscribe(const Json& params, InFlight&) {
  const std::string uri = uri_of(params);
  if (!is_resource(uri)) return error_reply(kResourceNotFound, "Resource not found: " + uri);
  const std::string fingerprint = resource_fingerprint(uri, session_.identity());
  const std::scoped_lock lock(mutex_);
  subscriptions_.insert_or_assign(uri, fingerprint);
  return result_reply(Json::object());
}

RpcReply Server::unsubscribe(const Json& params, InFlight&) {
  const std::scoped_lock lock(mutex_);
  subscriptions_.erase(uri_of(params));
  return result_reply(Json::object());
}

bool Server::subscribed(std::string_view uri) const {
  if (subscriptions_.contains(uri)) return true;
  return std::ranges::any_of(listens_, [&](const auto& each) { return each.second.fingerprints.contains(uri); });
}

void Server::announce_updates() {
  std::vector<std::string> due;
  {
    const std::scoped_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    const bool landed = std::exchange(inbox_landed_, false);
    const bool changed = std::exchange(spools_changed_, false);
    if ((subscribed(kInboxUri) || wake_notices_) && (landed || changed)) {
      const bool due_anyway = now - inbox_read_ >= kInboxReadAnyway;
      std::string look = inbox_files_look(session_.identity());
      if (landed || due_anyway || look != inbox_files_) {
        inbox_files_ = std::move(look);
        inbox_read_ = now;
        if (subscribed(kInboxUri)) due.emplace_back(kInboxUri);
        wake_due_ = wake_notices_;
      }
    }
    if (subscribed(kPerchesUri) && now - perches_looked_ >= kPerchesLook) {
      perches_looked_ = now;
      due.emplace_back(kPerchesUri);
    }
  }
  for (const std::string& uri : due) {
    const std::string fingerprint = resource_fingerprint(uri, session_.identity());
    if (fingerprint.empty()) continue;
    std::vector<std::string> lines;
    {
      const std::scoped_lock lock(mutex_);
      // Each subscriber hears of a change once: the session's subscriptions
      // plainly, each listen with its id.
      if (const auto subscribed = subscriptions_.find(uri);
          subscribed != subscriptions_.end() && subscribed->second != fingerprint) {
        subscribed->second = fingerprint;
        lines.push_back(notification_line("notifications/resources/updated", Json{{"uri", uri}}));
      }
      for (auto& [key, listen] : listens_) {
        const auto heard = listen.fingerprints.find(uri);
        if (heard == listen.fingerprints.end() || heard->second == fingerprint) continue;
        heard->second = fingerprint;
        Json meta = Json::object();
        meta[kSubscriptionMeta] = listen.id;
        lines.push_back(notification_line("notifications/resources/updated", Json{{"_meta", std::move(meta)}, {"uri", uri}}));
      }
    }
    for (const std::string& line : lines) write_line(line);
  }
  wake_session();
}

void Server::wake_session() {
  if (!wake_notices_) return;
  const auto id = session_.identity();
  if (!id) return;
  bool started = false;
  {
    const std::scoped_lock lock(mutex_);
    started = woken_up_to_.has_value();
    if (started && (!wake_due_ || Clock::now() - woken_at_ < kWakeEvery)) return;
    wake_due_ = false;
  }
  const auto dir = existing_perch_dir(*id);
  if (!started) {
    // What waited before the server had its perch is no news.
    const std::int64_t newest = dir ? newest_message_id(*dir).value_or(0) : 0;
    const std::scoped_lock lock(mutex_);
    woken_up_to_ = newest;
    return;
  }
  if (!dir) return;
  const auto newest = newest_pending(*dir);
  if (!newest || newest->messages.empty()) return;
  const InboxMessage& landed = newest->messages.front();
  {
    const std::scoped_lock lock(mutex_);
    // A message announced already, or taken meanwhile (leaving an older
    // one newest), is no news.
    if (landed.id <= *woken_up_to_) return;
    woken_up_to_ = landed.id;
    woken_at_ = Clock::now();
  }
  write_line(notification_line(kWakeMethod, wake_notice(landed, newest->others_pending + 1)));
}

}  // namespace vesk::mcp
