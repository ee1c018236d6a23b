// vesk web [--port N] [--open]

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "base/numbers.hpp"
#include "platform/open_in_browser.hpp"
#include "platform/stop_requests.hpp"
#include "vesk/cli/command.hpp"
#include "vesk/cli/output.hpp"
#include "vesk/web/handoff_page.hpp"
#include "vesk/web/web.hpp"

namespace vesk::cli {
namespace {

constexpr std::chrono::milliseconds kStopCheck{100};

// The port of --port: 0 (any free one) to 65535.
std::optional<std::uint16_t> port_of(const std::string& text) {
  if (text == "0") return 0;
  const auto port = positive_integer(text, 65535);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

void print_ready(const Context& context, const WebServer& server) {
  if (context.text) {
    print_text("serving the page at " + server.url() + "\n(port " + std::to_string(server.port()) +
               " on 127.0.0.1, for this user only; Ctrl-C stops)");
  } else {
    print_out(readiness_json(server));
  }
  flush_out();
}

void run_web(const Arguments& arguments, Context& context) {
  WebOptions options;
  if (auto text = arguments.value("--port")) {
    const auto port = port_of(*text);
    if (!port) return usage_error(context, "--port " + cli::quoted(*text) + " is not a port number (0 to 65535)");
    options.port = *port;
  }
  catch_stop_requests();
  auto server = WebServer::start(options);
  if (!server) return fail(context, 1, server.error().message);
  print_ready(context, **server);
  std::optional<web::HandoffPage> handoff;
  if (arguments.flag("--open")) {
    auto page = web::HandoffPage::write((*server)->url(), (*server)->port());
    const std::expected<void, Error> opened = page ? open_in_browser(page->file()) : std::unexpected(page.error());
    if (!opened) {
      warn(context, "cannot open a browser (" + opened.error().message + "); open the address above yourself");
    }
    if (page) handoff.emplace(std::move(*page));
  }
  while (!stop_requested()) std::this_thread::sleep_for(kStopCheck);
  (*server)->stop();
  stop_completed();
}

}  // namespace

extern const Command web_command{
    .name = "web",
    .summary = "Serve a live web page of the perches and their conversation",
    .usage = "[--port N] [--open]",
    .positionals = {},
    .options = {{"--port", "N", "Listen on this port of 127.0.0.1 (default 0: any free one)"},
                {"--open", "", "Open the page in the default browser"}},
    .details =
        "Serves a page on 127.0.0.1 that shows every perch (state, online, live,\n"
        "pending messages, machine) and the conversation as it happens, with the\n"
        "search and filters of `vesk log`, one perch's conversation, a picture of\n"
        "who talks to whom, and a box to send a message as the person (sender:\n"
        "settings.json's \"web_sender\", else \"human\"). Once it listens it prints\n"
        "the page's address, which holds a fresh secret token:\n"
        "  {\"url\":\"http://127.0.0.1:PORT/?token=...\",\"port\":PORT}\n"
        "Requests without the token, from another user's programs, or from pages\n"
        "of other sites are refused. The page needs no network. It runs until\n"
        "Ctrl-C or SIGTERM.\n",
    .exit_status =
        "  0  stopped as asked\n"
        "  1  the port could not be listened on\n",
    .run = run_web,
};

}  // namespace vesk::cli
