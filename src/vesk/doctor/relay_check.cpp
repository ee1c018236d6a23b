// The relay check: whether messages to other machines can go, when this home
// is set up for them. A home without relay settings gets no entry, as it has
// nothing to check. Reachability is a plain TCP connect to each configured
// server (kConnectTimeout each), not a NATS handshake: the doctor does not
// load the engine's client. What the engine itself says (credentials
// refused, say) comes from the relay's status file, with whether the relay
// that wrote it still runs.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/time.hpp"
#include "platform/process.hpp"
#include "common/protocol/tcp_probe.hpp"
#include "common/relay/outbox.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/relay/relay_status.hpp"
#include "vesk/doctor/checks.hpp"
#include "vesk/doctor/detail_template.hpp"
#include "vesk/relay_local/relay_program.hpp"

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
constexpr std::string_view kTroubles = "; in the last day {refused} refused (`vesk log` shows them), {dead} dead letters";
constexpr std::string_view kNeverRan = "no relay has run here (`vesk relay`)";
constexpr std::string_view kNotRunning = "no relay running (`vesk relay`); the last one stopped {when}";
constexpr std::string_view kEndedUnstopped =
    "no relay running (`vesk relay`); the last one (pid {pid}) ended without stopping, {state} since {when}";
constexpr std::string_view kRunning = "the relay (pid {pid}) {state} since {when}";
constexpr std::string_view kLastError = "; last error {when}: {why}";
constexpr std::string_view kStatusUnreadable = "the relay's status cannot be read: {why}";
// The troubles of this long ago or less are worth a warning.
constexpr std::int64_t kTroubleWindowSeconds = 24 * 3600;

std::string when(std::int64_t seconds) { return local_time_text(seconds).value_or(std::to_string(seconds)); }

// Whether the process that wrote `status` is still the one running under
// its pid (a pid is given out again once its process has ended).
bool still_running(const RelayStatus& status) {
  if (!process_alive(status.pid)) return false;
  const auto started = process_start_time(status.pid);
  if (!started) return true;
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(started->time_since_epoch()).count();
  return std::abs(seconds - status.started_at) <= 2;
}

std::string_view state_words(RelayState state) {
  switch (state) {
    case RelayState::Connecting: return "connecting";
    case RelayState::Connected: return "connected";
    case RelayState::CannotConnect: return "cannot connect";
    case RelayState::CredentialsRefused: return "has its credentials refused";
    case RelayState::Stopped: return "stopped";
  }
  return "";
}

// What the relay last said of itself, and how that bears on the check.
std::pair<std::string, CheckStatus> relay_state() {
  auto status = read_relay_status();
  if (!status) return {fill_template(kStatusUnreadable, {{"why", status.error().message}}), CheckStatus::Warn};
  if (!*status) return {std::string(kNeverRan), CheckStatus::Warn};
  const RelayStatus& s = **status;
  std::string text;
  CheckStatus result = CheckStatus::Pass;
  if (s.state == RelayState::Stopped) {
    text = fill_template(kNotRunning, {{"when", when(s.since)}});
    result = CheckStatus::Warn;
  } else if (!still_running(s)) {
    // Killed, or its machine went down: when it ended, nothing says.
    text = fill_template(kEndedUnstopped, {{"pid", std::to_string(s.pid)},
                                           {"state", std::string(state_words(s.state))}, {"when", when(s.since)}});
    result = CheckStatus::Warn;
  } else {
    text = fill_template(kRunning, {{"pid", std::to_string(s.pid)}, {"state", std::string(state_words(s.state))},
                                    {"when", when(s.since)}});
    if (s.state == RelayState::CannotConnect || s.state == RelayState::CredentialsRefused) result = CheckStatus::Fail;
  }
  if (s.last_error) text += fill_template(kLastError, {{"when", when(s.last_error_at.value_or(0))}, {"why", *s.last_error}});
  return {text, result};
}

CheckEntry reach(const RelaySettings& settings) {
  const std::string machine = relay_machine(settings);
  const auto [state, state_status] = relay_state();
  std::string failures;
  for (const std::string& url : relay_urls(settings.url)) {
    const RelayServer server = relay_server(url);
    auto probed = probe_tcp(server.host, server.port, kConnectTimeout);
    if (probed) {
      return {std::string(kRelayName), fill_template(kReachable, {{"machine", machine}, {"url", url}}) + "; " + state,
              state_status};
    }
    if (!failures.empty()) failures += "; ";
    failures += url + ": " + probed.error().message;
  }
  return {std::string(kRelayName),
          fill_template(kUnreachable,
                        {{"machine", machine}, {"ms", std::to_string(kConnectTimeout.count())}, {"why", failures}}) +
              "; " + state,
          CheckStatus::Fail};
}

CheckEntry backlog() {
  const std::string name(kOutboxName);
  auto waiting = outbox_backlog();
  if (!waiting) return {name, fill_template(kOutboxUnreadable, {{"why", waiting.error().message}}), CheckStatus::Warn};
  const std::int64_t now = now_unix_seconds().value_or(0);
  auto troubles = outbox_troubles(now - kTroubleWindowSeconds);
  if (!troubles) return {name, fill_template(kOutboxUnreadable, {{"why", troubles.error().message}}), CheckStatus::Warn};
  std::string detail = std::string(kOutboxEmpty);
  CheckStatus status = CheckStatus::Pass;
  if (waiting->unsent > 0) {
    const std::int64_t age = waiting->oldest_created_at ? std::max<std::int64_t>(0, now - *waiting->oldest_created_at) : 0;
    detail = fill_template(kOutboxWaiting, {{"n", std::to_string(waiting->unsent)}, {"age", std::to_string(age)}});
    if (age > kOldBacklogSeconds) status = CheckStatus::Warn;
  }
  if (troubles->refused > 0 || troubles->dead_letters > 0) {
    detail += fill_template(kTroubles, {{"refused", std::to_string(troubles->refused)},
                                        {"dead", std::to_string(troubles->dead_letters)}});
    status = CheckStatus::Warn;
  }
  return {name, detail, status};
}

}  // namespace

std::vector<CheckEntry> check_relay() {
  auto settings = load_relay_settings();
  // The check is the relay's: a home never set up for it has none, and
  // settings it cannot read are something to look at, not a failure.
  if (!settings) {
    if (!settings_may_name_relay()) return {};
    return {{std::string(kRelayName), fill_template(kUnreadable, {{"why", settings.error().message}}), CheckStatus::Warn}};
  }
  if (!*settings) return {};
  if (!relay_built()) return {{std::string(kRelayName), std::string(kRelayNotBuilt), CheckStatus::Fail}};
  return {reach(**settings), backlog()};
}

}  // namespace vesk
