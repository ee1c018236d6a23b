/*
 * Runs a browser as a child process and drives one of its pages over a WebSocket. start launches
 * it, waits for the port it writes into the profile, asks that port over HTTP for the list of
 * pages and connects to the first one. From then on navigate, evaluate and screenshot each send
 * one command through State::command and block until the answer with the same id arrives, while
 * wait_for polls evaluate. State owns both the process and the connection, so dropping it, even
 * halfway through start, ends the browser.
 */
#include "helpers/headless_browser.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/text/text.hpp"
#include "platform/child_process.hpp"

namespace fs = std::filesystem;

namespace vesk::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

// Gathers six bits per character and emits a byte whenever eight are ready. For "TWE=", T and W
// (19, 22) make 1238, whose top eight of twelve bits are 77, 'M'; E (4) then completes 97, 'a',
// and the two bits left over are dropped.
std::string base64_decode(std::string_view text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    // Padding and line breaks carry no bits and are skipped.
    if (value < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

// The port of the browser's DevTools, from the file it writes into its profile.
std::optional<unsigned short> devtools_port(const fs::path& profile, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(profile / "DevToolsActivePort");
    unsigned port = 0;
    // Until the browser has written the file, opening or reading it fails and the loop tries
    // again; 0 and numbers above 65535 are refused.
    if (file >> port && port > 0 && port < 65536) return static_cast<unsigned short>(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace

struct HeadlessBrowser::State {
  std::optional<Child> browser;
  net::io_context io;
  // Declared after io because the stream uses it and must be destroyed first.
  websocket::stream<tcp::socket> page{io};
  int next_id = 0;

  ~State() {
    beast::error_code ignored;
    page.next_layer().close(ignored);
    // browser is empty when the launch itself failed. kill_tree is used because the browser starts
    // helper processes of its own.
    if (browser) browser->kill_tree();
  }

  // Sends one command and waits for its answer (events in between are skipped).
  std::expected<json, std::string> command(const std::string& method, json params) {
    const int id = ++next_id;
    beast::error_code ec;
    page.write(net::buffer(json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump()), ec);
    if (ec) return std::unexpected("cannot talk to the browser: " + ec.message());
    for (;;) {
      beast::flat_buffer buffer;
      page.read(buffer, ec);
      if (ec) return std::unexpected("the browser went away: " + ec.message());
      json answer = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      // Text that is not JSON parses to a discarded value instead of throwing, and is skipped here
      // together with events, which have no id and so read as -1. Ids start at 1, so -1 never
      // matches.
      if (!answer.is_object() || answer.value("id", -1) != id) continue;
      if (answer.contains("error")) return std::unexpected(method + ": " + answer["error"].dump());
      return answer["result"];
    }
  }
};

HeadlessBrowser::HeadlessBrowser(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
HeadlessBrowser::~HeadlessBrowser() = default;

std::expected<std::unique_ptr<HeadlessBrowser>, std::string> HeadlessBrowser::start(const std::string& chromium,
                                                                                   const fs::path& profile) {
  fs::create_directories(profile);
  // A port file left by an earlier run in the same profile would be read as the new browser's
  // port.
  fs::remove(profile / "DevToolsActivePort");
  auto state = std::make_unique<State>();
  // Debugging port 0 lets the browser pick a free port, which is why it has to be read back from
  // the profile.
  auto child = Child::start({.program = chromium,
                             .args = {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                      "--hide-scrollbars", "--window-size=1400,900", "--remote-debugging-port=0",
                                      "--user-data-dir=" + path_to_text_lossy(profile), "about:blank"},
                             .input = std::nullopt,
                             .capture_stderr = false});
  if (!child) return std::unexpected("cannot start " + chromium + ": " + child.error().message);
  state->browser.emplace(std::move(*child));
  const auto port = devtools_port(profile, std::chrono::seconds(30));
  if (!port) return std::unexpected("the browser did not open its DevTools port");

  // Its first page's WebSocket address, from the list of targets.
  net::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect({net::ip::make_address_v4("127.0.0.1"), *port}, ec);
  if (ec) return std::unexpected("cannot reach the browser: " + ec.message());
  http::request<http::empty_body> request{http::verb::get, "/json/list", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(*port));
  http::write(socket, request, ec);
  http::response<http::string_body> response;
  beast::flat_buffer buffer;
  if (!ec) http::read(socket, buffer, response, ec);
  if (ec) return std::unexpected("cannot list the browser's pages: " + ec.message());
  std::string page_path;
  for (const json& target : json::parse(response.body(), nullptr, false)) {
    if (target.is_object() && target.value("type", "") == "page") {
      const std::string address = target.value("webSocketDebuggerUrl", "");
      // The search resumes after the "//" that follows the scheme, so the slash it finds is the
      // one that begins the path, and host and port are cut off.
      const auto slash = address.find('/', address.find("//") + 2);
      if (slash != std::string::npos) page_path = address.substr(slash);
      break;
    }
  }
  if (page_path.empty()) return std::unexpected("the browser has no page: " + response.body());

  state->page.next_layer().connect({net::ip::make_address_v4("127.0.0.1"), *port}, ec);
  if (!ec) state->page.handshake("127.0.0.1:" + std::to_string(*port), page_path, ec);
  if (ec) return std::unexpected("cannot connect to the browser's page: " + ec.message());
  // A screenshot arrives as one message of base64 text, so the limit is raised to 64 MiB
  // (67,108,864 bytes).
  state->page.read_message_max(64u << 20);
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<HeadlessBrowser>(new HeadlessBrowser(std::move(state)));
}

std::expected<void, std::string> HeadlessBrowser::navigate(const std::string& url) {
  auto result = state_->command("Page.navigate", {{"url", url}});
  if (!result) return std::unexpected(result.error());
  return {};
}

std::expected<std::string, std::string> HeadlessBrowser::evaluate(const std::string& expression) {
  // String(...) turns a boolean true into the text "true" that wait_for compares with. The
  // wrapping also means that the argument must be a single expression, not a statement.
  auto result = state_->command("Runtime.evaluate",
                                {{"expression", "String(" + expression + ")"}, {"returnByValue", true}});
  if (!result) return std::unexpected(result.error());
  const json& value = (*result)["result"];
  if (!value.is_object() || !value.contains("value") || !value["value"].is_string()) {
    return std::unexpected("no value: " + result->dump());
  }
  return value["value"].get<std::string>();
}

bool HeadlessBrowser::wait_for(const std::string& expression, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The limit is tested after the first try, so the expression is evaluated at least once even
  // when the limit is zero. A failed evaluation counts as not true yet.
  do {
    const auto value = evaluate(expression);
    if (value && *value == "true") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

std::expected<void, std::string> HeadlessBrowser::screenshot(const fs::path& file) {
  auto result = state_->command("Page.captureScreenshot", {{"format", "png"}});
  if (!result) return std::unexpected(result.error());
  // Binary mode keeps Windows from changing newline bytes inside the PNG.
  std::ofstream out(file, std::ios::binary);
  out << base64_decode((*result).value("data", ""));
  if (!out) return std::unexpected("cannot write " + path_to_text_lossy(file));
  return {};
}

}  // namespace vesk::test
