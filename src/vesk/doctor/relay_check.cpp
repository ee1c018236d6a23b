// The relay check: whether messages to other machines can go, when this home
// is set up for them. A home without relay settings gets no entry, as it has
// nothing to check. Reachability is a plain TCP connect to each configured
// server (kConnectTimeout each), not a NATS handshake: the doctor does not
// load the engine's client.

#include <algorithm>
#include <chrono>
#include <string>

#include "base/time.hpp"
#include "common/protocol/tcp_probe.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/relay_settings.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"
#include "vesk/relay/relay_program.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kConnectTimeout = 500ms;
// A message waiting longer than this in the outbox is worth a warning.
constexpr std::int64_t kOldBacklogSeconds = 60;

constexpr std::string_view kRelayName = "relay";
constexpr std::string_view kUnreadable = "the settings cannot be read: {why}";
constexpr std::string_view kReachable = "machine {machine}; {url} answers (TCP)";
constexpr std::string_view kUnreachable = "machine {machine}; no server answers (TCP, {ms} ms each): {why}";
constexpr std::string_view kOutboxName = "relay:outbox";
constexpr std::string_view kOutboxEmpty = "nothing waiting";
constexpr std::string_view kOutboxWaiting = "{n} waiting, the oldest for {age} s";
constexpr std::string_view kOutboxUnreadable = "cannot read the outbox: {why}";

CheckEntry reach(const RelaySettings& settings) {
  const std::string machine = relay_machine(settings);
  std::string failures;
  for (const std::string& url : relay_urls(settings.url)) {
    const RelayServer server = relay_server(url);
    auto probed = probe_tcp(server.host, server.port, kConnectTimeout);
    if (probed) {
      return {std::string(kRelayName), fill_template(kReachable, {{"machine", machine}, {"url", url}}),
              CheckStatus::Pass};
    }
    if (!failures.empty()) failures += "; ";
    failures += url + ": " + probed.error().message;
  }
  return {std::string(kRelayName),
          fill_template(kUnreachable,
                        {{"machine", machine}, {"ms", std::to_string(kConnectTimeout.count())}, {"why", failures}}),
          CheckStatus::Fail};
}

CheckEntry backlog() {
  const std::string name(kOutboxName);
  auto waiting = outbox_backlog();
  if (!waiting) return {name, fill_template(kOutboxUnreadable, {{"why", waiting.error().message}}), CheckStatus::Warn};
  if (waiting->unsent == 0) return {name, std::string(kOutboxEmpty), CheckStatus::Pass};
  const std::int64_t now = now_unix_seconds().value_or(0);
  const std::int64_t age = waiting->oldest_created_at ? std::max<std::int64_t>(0, now - *waiting->oldest_created_at) : 0;
  return {name, fill_template(kOutboxWaiting, {{"n", std::to_string(waiting->unsent)}, {"age", std::to_string(age)}}),
          age > kOldBacklogSeconds ? CheckStatus::Warn : CheckStatus::Pass};
}

}  // namespace

std::vector<CheckEntry> check_relay() {
  auto settings = load_relay_settings();
  if (!settings) {
    return {{std::string(kRelayName), fill_template(kUnreadable, {{"why", settings.error().message}}), CheckStatus::Fail}};
  }
  if (!*settings) return {};
  if (!relay_built()) return {{std::string(kRelayName), std::string(kRelayNotBuilt), CheckStatus::Fail}};
  return {reach(**settings), backlog()};
}

}  // namespace vesk
