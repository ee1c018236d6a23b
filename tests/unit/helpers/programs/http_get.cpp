// One GET to the web server on 127.0.0.1, for tests that ask as another user
// of the machine. Prints the answer's status and exits 0 when one came; exits
// 1 when the server closed the connection without answering, 2 for wrong
// arguments.
//   http_get <port> <target>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  namespace net = boost::asio;
  namespace http = boost::beast::http;
  if (argc != 3) return 2;
  const std::string port = argv[1];
  net::io_context io;
  boost::beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(10));
  boost::beast::error_code ec;
  stream.connect({net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))}, ec);
  if (ec) return 1;
  http::request<http::empty_body> request{http::verb::get, argv[2], 11};
  request.set(http::field::host, "127.0.0.1:" + port);
  http::write(stream, request, ec);
  http::response<http::string_body> response;
  boost::beast::flat_buffer buffer;
  if (!ec) http::read(stream, buffer, response, ec);
  if (ec) return 1;
  std::printf("%u\n", response.result_int());
  return 0;
}
