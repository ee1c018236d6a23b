#include "common/protocol/tcp_probe.hpp"

#include <asio.hpp>

#include <string>

namespace vesk {

std::expected<void, Error> probe_tcp(std::string_view host, std::string_view port, std::chrono::milliseconds timeout) {
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::ip::tcp::socket socket(io);
  asio::error_code result = asio::error::would_block;
  resolver.async_resolve(std::string(host), std::string(port), asio::ip::resolver_base::numeric_service,
                         [&](const asio::error_code& ec, const asio::ip::tcp::resolver::results_type& endpoints) {
                           if (ec) {
                             result = ec;
                             return;
                           }
                           asio::async_connect(socket, endpoints,
                                               [&](const asio::error_code& connected, const asio::ip::tcp::endpoint&) {
                                                 result = connected;
                                               });
                         });
  io.run_for(timeout);
  if (result == asio::error::would_block) {
    // Stops what is under way; its handlers run before the locals go.
    resolver.cancel();
    asio::error_code ignored;
    socket.close(ignored);
    io.restart();
    io.run();
    return std::unexpected(Error("no answer within " + std::to_string(timeout.count()) + " ms", ErrorKind::TimedOut));
  }
  if (result) return std::unexpected(Error(result.message(), ErrorKind::Io, ErrorDomain::Socket, result.value()));
  return {};
}

}  // namespace vesk
