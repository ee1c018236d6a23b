/*
 * Talks HTTP to a server on the loopback interface in three ways: http_call sends a built request
 * and parses the reply, raw_exchange sends bytes untouched and collects whatever comes back, and
 * EventReader keeps a connection open and cuts its body into events. The work is queued as
 * asynchronous steps and then run to the end by io.run(), because the timeouts of a Beast
 * tcp_stream apply only to asynchronous operations. Callers therefore see plain blocking calls.
 */
#include "helpers/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <cctype>

namespace vesk::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Set once before connecting, so it covers the whole exchange and does not start again at each
// step.
constexpr auto kLimit = std::chrono::seconds(10);

std::string lowercase(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

tcp::endpoint server(std::uint16_t port) { return {net::ip::make_address_v4("127.0.0.1"), port}; }

}  // namespace

HttpReply http_call(std::uint16_t port, const HttpCall& call) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kLimit);
  HttpReply reply;
  http::request<http::string_body> request{http::string_to_verb(call.method), call.target, 11};
  if (!call.headers.contains("Host")) request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : call.headers) {
    // An empty Host passes the contains test above, so no default is added, and is then left out
    // here.
    if (!value.empty()) request.set(name, value);
  }
  request.body() = call.body;
  // Runs after the headers and body are set, so the length sent is that of the real body.
  request.prepare_payload();
  request.keep_alive(false);
  http::response_parser<http::string_body> parser;
  // An answer to HEAD has a length but no body.
  parser.skip(call.method == "HEAD");
  beast::flat_buffer buffer;
  beast::error_code failed;
  stream.async_connect(server(port), [&](beast::error_code ec) {
    if (ec) return void(failed = ec);
    http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
      if (ec) return void(failed = ec);
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) { failed = ec; });
    });
  });
  io.run();
  if (failed && failed != http::error::end_of_stream) return reply;
  const auto& response = parser.get();
  reply.status = static_cast<int>(response.result_int());
  // Lowercase keys let tests look a header up whatever its case; for a repeated header the last
  // value stays.
  for (const auto& field : response) reply.headers[lowercase(std::string(field.name_string()))] = std::string(field.value());
  reply.body = response.body();
  return reply;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(kLimit);
  std::string answer;
  std::array<char, 4096> chunk{};
  // The lambda calls itself and refers to locals; they stay valid because io.run() returns only
  // when no read is outstanding.
  std::function<void()> read_more = [&] {
    stream.async_read_some(net::buffer(chunk), [&](beast::error_code ec, std::size_t n) {
      answer.append(chunk.data(), n);
      if (!ec) read_more();
    });
  };
  stream.async_connect(server(port), [&](beast::error_code ec) {
    if (ec) return;
    // Reading starts even if the write failed, since a server may answer and close before it has
    // taken all the bytes.
    net::async_write(stream, net::buffer(bytes), [&](beast::error_code, std::size_t) { read_more(); });
  });
  io.run();
  return answer;
}

struct EventReader::State {
  net::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  // A buffer_body hands the body over piece by piece; a string body would wait for the end of a
  // stream that may stay open.
  http::response_parser<http::buffer_body> parser;
  std::string pending;  // bytes of the stream not yet parsed into events
  std::array<char, 4096> chunk{};
  bool ended = false;
  int status = 0;
};

EventReader::EventReader(std::uint16_t port, const std::string& target) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.stream.expires_after(kLimit);
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  beast::error_code failed;
  s.stream.async_connect(server(port), [&](beast::error_code ec) {
    if (ec) return void(failed = ec);
    http::async_write(s.stream, request, [&](beast::error_code ec, std::size_t) {
      if (ec) return void(failed = ec);
      http::async_read_header(s.stream, s.buffer, s.parser, [&](beast::error_code ec, std::size_t) { failed = ec; });
    });
  });
  s.io.run();
  // A context that has run out of work is stopped, and the next run() would return at once without
  // this.
  s.io.restart();
  if (failed) {
    // After a failure status stays 0 and next returns nullopt without touching the connection.
    s.ended = true;
    return;
  }
  s.status = static_cast<int>(s.parser.get().result_int());
}

EventReader::~EventReader() = default;

int EventReader::status() const { return state_->status; }

std::optional<ServerEvent> EventReader::next(const std::function<bool(const ServerEvent&)>& wanted,
                                             std::chrono::milliseconds limit) {
  State& s = *state_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Every whole event in what has come so far.
    for (std::size_t end; (end = s.pending.find("\n\n")) != std::string::npos;) {
      const std::string block = s.pending.substr(0, end);
      s.pending.erase(0, end + 2);
      ServerEvent event{"message", ""};
      bool any = false;
      std::size_t start = 0;
      while (start <= block.size()) {
        const std::size_t stop = std::min(block.find('\n', start), block.size());
        const std::string line = block.substr(start, stop - start);
        if (line.starts_with("event: ")) event.name = line.substr(7), any = true;
        if (line.starts_with("data: ")) event.data += line.substr(6), any = true;
        start = stop + 1;
      }
      // A block with neither field, such as a comment sent to keep the connection open, is dropped
      // without asking wanted.
      if (any && wanted(event)) return event;
    }
    // Tested only after pending is drained, so an event that has already arrived is returned even
    // when the limit is zero.
    if (s.ended || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The parser moves data and size forward as it fills the chunk, so both are reset before each
    // read. Afterwards size is the unused room: 3996 left of 4096 means that 100 bytes came.
    s.parser.get().body().data = s.chunk.data();
    s.parser.get().body().size = s.chunk.size();
    s.stream.expires_at(deadline);
    beast::error_code failed;
    http::async_read_some(s.stream, s.buffer, s.parser, [&](beast::error_code ec, std::size_t) { failed = ec; });
    s.io.run();
    s.io.restart();
    s.pending.append(s.chunk.data(), s.chunk.size() - s.parser.get().body().size);
    // need_buffer only says that the chunk is full. Other errors end the stream for good,
    // including a timeout, so no further bytes are read after a limit expires during a read.
    if (failed && failed != http::error::need_buffer) s.ended = true;
  }
}

}  // namespace vesk::test
