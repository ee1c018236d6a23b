#include "common/protocol/tcp_client.hpp"

#include <asio.hpp>

#include <algorithm>
#include <utility>

namespace vesk {
namespace {

asio::ip::tcp::endpoint endpoint_of(const SocketAddress& address) {
  if (!address.is_v6) {
    return {asio::ip::address_v4({address.ip[0], address.ip[1], address.ip[2], address.ip[3]}), address.port};
  }
  asio::ip::address_v6::bytes_type bytes;
  std::copy(address.ip.begin(), address.ip.end(), bytes.begin());
  return {asio::ip::address_v6(bytes, address.scope_id), address.port};
}

Error socket_error(std::string message, const asio::error_code& ec) {
  ErrorKind kind = ErrorKind::Io;
  if (ec == asio::error::timed_out) kind = ErrorKind::TimedOut;
  if (ec == asio::error::connection_refused || ec == asio::error::access_denied) kind = ErrorKind::Refused;
  return Error(std::move(message), kind, ErrorDomain::Socket, ec.value());
}

}  // namespace

struct TcpStream::Impl {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
};

TcpStream::TcpStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpStream::TcpStream(TcpStream&& other) noexcept = default;
TcpStream& TcpStream::operator=(TcpStream&& other) noexcept = default;
TcpStream::~TcpStream() { close(); }

std::expected<TcpStream, Error> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto impl = std::make_unique<Impl>();
  // would_block stands for "not finished yet"; a connect never completes with it.
  asio::error_code result = asio::error::would_block;
  impl->socket.async_connect(endpoint_of(address), [&result](const asio::error_code& ec) { result = ec; });
  impl->io.run_for(timeout);
  if (result == asio::error::would_block) {
    // Closing cancels the attempt; its handler must still run before the socket goes.
    asio::error_code ignored;
    impl->socket.close(ignored);
    impl->io.restart();
    impl->io.run();
    return std::unexpected(Error(
        "connect to " + to_text(address) + " timed out after " + std::to_string(timeout.count()) + " ms",
        ErrorKind::TimedOut));
  }
  if (result) return std::unexpected(socket_error("connect to " + to_text(address) + ": " + result.message(), result));
  // The frame goes out as two writes; without this the second would wait for
  // the peer to acknowledge the first.
  asio::error_code ignored;
  impl->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  return TcpStream(std::move(impl));
}

std::expected<void, Error> TcpStream::write_all(std::string_view bytes) {
  if (!impl_) return std::unexpected(Error("write on a closed connection"));
  while (!bytes.empty()) {
    asio::error_code ec;
    const std::size_t written = impl_->socket.write_some(asio::buffer(bytes.data(), bytes.size()), ec);
    if (ec == asio::error::interrupted) continue;
    if (ec) return std::unexpected(socket_error("write failed: " + ec.message(), ec));
    if (written == 0) return std::unexpected(Error("write failed: connection accepted no bytes", ErrorKind::Io));
    bytes.remove_prefix(written);
  }
  return {};
}

void TcpStream::close() {
  if (!impl_) return;
  asio::error_code ignored;
  impl_->socket.close(ignored);
  impl_.reset();
}

}  // namespace vesk
