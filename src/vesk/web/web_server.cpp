// The HTTP side of the web server, on Boost.Beast: one thread runs the
// connections (accepting, reading requests, writing answers and event
// streams, all asynchronous with time limits); the handlers, which read the
// home, and the same-user checks run on a small pool beside it, so that a
// slow one holds up no other connection.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <list>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "vesk/web/event_hub.hpp"
#include "vesk/web/guards.hpp"
#include "vesk/web/replies.hpp"
#include "vesk/web/routes.hpp"
#include "vesk/web/web.hpp"
#include "vesk/web/web_request.hpp"

namespace vesk {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// A request's header and its body; anything bigger is refused (431, 413).
constexpr std::size_t kMaxHeader = 16u << 10;
constexpr std::size_t kMaxBody = 1u << 20;
// A request must be whole this soon after the last one (or the connection) began.
constexpr auto kReadTimeout = std::chrono::seconds(10);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// An event stream that has been quiet this long gets a comment: a reader
// that went away is noticed, and proxies keep the stream open.
constexpr auto kStreamKeepAlive = std::chrono::seconds(15);
// Connections open at once; at that many, a new one takes the place of the
// connection idle longest, and only when none is idle is it closed at once.
constexpr std::size_t kMaxConnections = 64;
// Threads for the handlers and the same-user checks.
constexpr std::size_t kWorkers = 2;

class Connection;

// What every connection shares.
struct Shared {
  web::Guard guard;
  web::EventHub hub;
  std::atomic<std::size_t> connections{0};
  // The connections waiting for a request, idle longest first (on the loop's thread only).
  std::list<std::weak_ptr<Connection>> idle;
  net::io_context io;
  net::thread_pool workers{kWorkers};
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), keep_alive_(shared.io) {
    ++shared_.connections;
  }
  ~Connection() {
    if (idle_) shared_.idle.erase(*idle_);
    --shared_.connections;
  }

  // Ends the connection, for one that is waiting for a request.
  void evict() { close(); }

  // Serves the connection when its other end is a program of this user;
  // closes it unread otherwise.
  void start() {
    mark_idle();  // nothing read yet: it may give its place up already
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    const auto local = stream_.socket().local_endpoint(ec);
    if (ec) return close();
    net::post(shared_.workers, [self = shared_from_this(), remote, local] {
      if (self->closed_) return;  // it gave its place up meanwhile: nothing to check
      const bool own = web::peer_is_own_user(remote.address().to_string(), remote.port(), local.address().to_string(),
                                             local.port());
      net::post(self->shared_.io, [self, own] { own ? self->read() : self->close(); });
    });
  }

 private:
  // Waiting for a request, the connection may give its place to a new one.
  void mark_idle() {
    if (!idle_) idle_ = shared_.idle.insert(shared_.idle.end(), weak_from_this());
  }
  void mark_busy() {
    if (idle_) shared_.idle.erase(*idle_);
    idle_.reset();
  }

  void read() {
    if (closed_) return;
    mark_idle();
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    parser_->body_limit(kMaxBody);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    mark_busy();
    if (ec == http::error::header_limit) return fail(431, "the request's header is too large");
    if (ec == http::error::body_limit) return fail(413, "the request's body is too large");
    // A request that is not HTTP as it must be; anything else (a timeout, the other end gone) just ends.
    if (ec && ec != http::error::end_of_stream && ec.category() == http::make_error_code(http::error::need_more).category()) {
      return fail(400, "the request is malformed");
    }
    if (ec) return close();

    http::request<http::string_body> message = parser_->release();
    const bool keep_alive = message.keep_alive();
    const unsigned version = message.version();
    std::optional<web::WebRequest> request = request_of(message);
    if (!request) return fail(400, "the request's query is malformed");
    if (auto refused = web::refusal(*request, shared_.guard)) return answer(*refused, version, false, false);

    const bool head = request->method == "HEAD";
    net::post(shared_.workers, [self = shared_from_this(), request = std::move(*request), version, keep_alive, head] {
      web::WebResponse response = web::route(request);
      net::post(self->shared_.io, [self, response = std::move(response), version, keep_alive, head] {
        if (response.event_stream) return self->start_events(version);
        self->answer(response, version, keep_alive, head);
      });
    });
  }

  static std::optional<web::WebRequest> request_of(const http::request<http::string_body>& message) {
    web::WebRequest request;
    request.method = std::string(message.method_string());
    const std::string_view target = message.target();
    const std::size_t mark = target.find('?');
    request.path = std::string(target.substr(0, mark));
    auto query = web::parse_query(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));
    if (!query) return std::nullopt;
    request.query = std::move(*query);
    const auto header = [&message](std::string_view name) -> std::optional<std::string> {
      // A header given twice is not one value: it is left unanswered, and the guards refuse.
      if (message.count(name) != 1) return std::nullopt;
      return std::string(message[name]);
    };
    request.host = header("Host");
    request.origin = header("Origin");
    request.token = header("X-Vesk-Token");
    request.content_type = header("Content-Type");
    if (message.count("Origin") > 1) request.origin = "";  // not the page's own
    request.body = message.body();
    return request;
  }

  void answer(const web::WebResponse& response, unsigned version, bool keep_alive, bool head) {
    auto message = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(response.status),
                                                                        version);
    set_common_fields(*message, response);
    message->content_length(response.body.size());
    if (!head) message->body() = response.body;
    message->keep_alive(keep_alive);
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *message,
                      [self = shared_from_this(), message, keep_alive](beast::error_code ec, std::size_t) {
                        if (ec || !keep_alive) return self->close();
                        self->read();
                      });
  }

  // An answer about a request that could not be read whole; the connection ends after it.
  void fail(int status, std::string_view why) {
    answer(web::WebResponse{.status = status, .body = web::error_reply(status, why).body}, 11, false, false);
  }

  template <class Message>
  static void set_common_fields(Message& message, const web::WebResponse& response) {
    message.set(http::field::content_type, response.content_type);
    message.set(http::field::cache_control, "no-store");
    message.set("X-Content-Type-Options", "nosniff");
    // The page's address holds the token: it must not travel on to anywhere else.
    message.set("Referrer-Policy", "no-referrer");
    message.set("X-Frame-Options", "DENY");
    if (response.page) {
      message.set("Content-Security-Policy",
                  "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                  "img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    }
  }

  void start_events(unsigned version) {
    std::weak_ptr<Connection> weak = weak_from_this();
    events_ = shared_.hub.open([weak, &io = shared_.io] {
      net::post(io, [weak] {
        if (auto self = weak.lock()) self->flush_events();
      });
    });
    if (!events_) {
      return answer(web::WebResponse{.status = 503, .body = web::error_reply(503, "too many event streams").body},
                    version, false, false);
    }
    // The stream's body runs until the connection closes.
    auto header = std::make_shared<http::response<http::empty_body>>(http::status::ok, version);
    set_common_fields(*header, web::WebResponse{.content_type = "text/event-stream", .body = {}});
    header->keep_alive(false);
    auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*header);
    stream_.expires_after(kWriteTimeout);
    // Events that come meanwhile wait for the header: one write at a time.
    writing_events_ = true;
    http::async_write_header(stream_, *serializer,
                             [self = shared_from_this(), header, serializer](beast::error_code ec, std::size_t) {
                               self->writing_events_ = false;
                               if (ec) return self->close();
                               self->write_events("retry: 2000\n\n");
                               self->watch_for_hang_up();
                             });
  }

  // A stream's reader sends nothing more: the socket turning readable means
  // it has gone (or misbehaves), and its place is freed at once rather than
  // at the next keep-alive.
  void watch_for_hang_up() {
    stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code) {
      self->close();
    });
  }

  void flush_events() {
    if (writing_events_ || !events_) return;
    std::optional<std::string> text = events_->take();
    if (!text) return close();
    if (!text->empty()) write_events(std::move(*text));
  }

  void write_events(std::string text) {
    writing_events_ = true;
    written_ = std::move(text);
    stream_.expires_after(kWriteTimeout);
    net::async_write(stream_, net::buffer(written_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_events_ = false;
      if (ec) return self->close();
      self->arm_keep_alive();
      self->flush_events();
    });
  }

  void arm_keep_alive() {
    keep_alive_.expires_after(kStreamKeepAlive);
    keep_alive_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->writing_events_) return;  // re-armed meanwhile, or closing
      self->write_events(": keep-alive\n\n");
    });
  }

  void close() {
    closed_ = true;
    mark_busy();
    if (events_) {
      events_.reset();
      keep_alive_.cancel();
    }
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Shared& shared_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<web::EventStream> events_;
  net::steady_timer keep_alive_;
  std::string written_;
  bool writing_events_ = false;
  std::atomic<bool> closed_{false};  // set on the loop's thread, read by the checks too
  std::optional<std::list<std::weak_ptr<Connection>>::iterator> idle_;  // its place in shared_.idle
};

// Makes room for one more connection: ends the one idle longest. False when
// none is idle.
bool evict_idlest(Shared& shared) {
  while (!shared.idle.empty()) {
    auto oldest = shared.idle.front().lock();
    if (!oldest) {
      shared.idle.pop_front();
      continue;
    }
    oldest->evict();
    return true;
  }
  return false;
}

}  // namespace

struct WebServer::State {
  Shared shared;
  tcp::acceptor acceptor{shared.io};
  std::thread loop;
  std::string token;
  std::uint16_t port = 0;
  std::once_flag stopped;

  void accept() {
    acceptor.async_accept(shared.io, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        if (shared.connections.load() >= kMaxConnections && !evict_idlest(shared)) {
          beast::error_code ignored;
          socket.close(ignored);
        } else {
          std::make_shared<Connection>(std::move(socket), shared)->start();
        }
      }
      accept();
    });
  }
};

WebServer::WebServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebServer::~WebServer() { stop(); }

std::expected<std::unique_ptr<WebServer>, Error> WebServer::start(const WebOptions& options) {
  auto token = web::make_token();
  if (!token) return std::unexpected(token.error());
  auto state = std::make_unique<State>();
  const tcp::endpoint where{net::ip::make_address_v4("127.0.0.1"), options.port};
  beast::error_code ec;
  state->acceptor.open(where.protocol(), ec);
  if (!ec) state->acceptor.bind(where, ec);
  if (!ec) state->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    return std::unexpected(Error("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + ec.message(),
                                 ErrorKind::Io, ErrorDomain::Socket, ec.value()));
  }
  state->port = state->acceptor.local_endpoint().port();
  state->token = std::move(*token);
  state->shared.guard = web::Guard{.token = state->token, .port = state->port};
  state->accept();
  state->loop = std::thread([&io = state->shared.io] {
    auto work = net::make_work_guard(io);
    io.run();
  });
  return std::unique_ptr<WebServer>(new WebServer(std::move(state)));
}

std::uint16_t WebServer::port() const { return state_->port; }

const std::string& WebServer::token() const { return state_->token; }

std::string WebServer::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + "/?token=" + state_->token;
}

void WebServer::stop() {
  std::call_once(state_->stopped, [this] {
    Shared& shared = state_->shared;
    shared.hub.close();
    // The handlers under way end first; what they post to the loop then is dropped with it.
    shared.workers.join();
    shared.io.stop();
    if (state_->loop.joinable()) state_->loop.join();
    beast::error_code ignored;
    state_->acceptor.close(ignored);
  });
}

}  // namespace vesk
