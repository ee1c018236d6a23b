// vesk-relay: the relay's engine, started by `vesk relay` (which hands over
// to it), so that only this program loads the NATS client. It runs in the
// foreground until stopped, prints one JSON line when it is ready, and says
// what goes wrong on standard error as "vesk relay: ...".

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/relay/outbox.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/relay/relay_status.hpp"
#include "platform/claim_lock.hpp"
#include "platform/private_files.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/relay/engine.hpp"

namespace vesk {
namespace {

int run() {
  cli::Context context{.command = "relay"};
  const auto settings = load_relay_settings();
  if (!settings) {
    cli::fail(context, 1, settings.error().message);
    return context.exit_code;
  }
  if (!*settings) {
    cli::fail(context, 1, "the relay is not set up here (see `vesk relay setup`)");
    return context.exit_code;
  }
  // One relay per home: two would take turns at the machine's consumer and
  // write over each other's status.
  if (auto made = create_private_directories(relay_directory()); !made) {
    cli::fail(context, 1, made.error().message);
    return context.exit_code;
  }
  const auto alone = ClaimLock::acquire(relay_directory(), std::chrono::milliseconds(0));
  if (!alone) {
    if (!alone.error().is_busy()) {
      cli::fail(context, 1, alone.error().message);
    } else {
      const auto status = read_relay_status();
      const std::string pid = status && *status ? " (pid " + std::to_string((*status)->pid) + ")" : "";
      cli::fail(context, 1, "a relay runs for this home already" + pid + "; one is enough");
    }
    return context.exit_code;
  }
  catch_stop_requests();
  const RelayCallbacks callbacks{.ready =
                                     [](const RelayReady& ready) {
                                       cli::print_out(to_json(ready));
                                       cli::flush_out();
                                     },
                                 .note = [&context](std::string_view line) { cli::warn(context, line); },
                                 .stop_requested = stop_requested};
  const auto stopped = run_relay(**settings, callbacks);
  stop_completed();
  if (!stopped) cli::fail(context, 1, stopped.error().message);
  return context.exit_code;
}

}  // namespace
}  // namespace vesk

int main(int argc, char**) {
  if (argc > 1) {
    vesk::cli::print_error("relay", "vesk-relay takes no arguments; it is started by `vesk relay`");
    return 2;
  }
  const int status = vesk::run();
  std::fflush(stdout);
  return status;
}
