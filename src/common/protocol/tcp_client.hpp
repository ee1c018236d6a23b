#pragma once
// The TCP client side of messaging: IP socket addresses given as text, and a
// one-way stream that connects within a time limit, writes and closes. No host
// names are accepted and no name is ever looked up.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

struct SocketAddress {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> ip{};  // an IPv4 address uses the first four bytes
  std::uint32_t scope_id = 0;         // IPv6 only
  std::uint16_t port = 0;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// "a.b.c.d:port" (decimal octets without leading zeros) or "[ipv6]:port", with an
// optional numeric scope "[ipv6%n]:port"; the port is decimal, 0..65535.
// Anything else, host names included, gives nothing.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// The address in the form parse_socket_address reads (IPv6 in its canonical form).
std::string to_text(const SocketAddress& address);

// A connected TCP stream. Nothing is buffered on this side and small writes are
// not held back, so a completed write is on its way to the peer. Closed on
// destruction.
class TcpStream {
 public:
  // Connects to `address`, giving up after `timeout`. Refused, unreachable and
  // timed-out connections are errors.
  static std::expected<TcpStream, Error> connect(const SocketAddress& address, std::chrono::milliseconds timeout);

  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  ~TcpStream();

  // Writes every byte, repeating partial and interrupted writes; a write that
  // accepts nothing is an error. Blocks while the peer does not read.
  std::expected<void, Error> write_all(std::string_view bytes);

  void close();

 private:
  struct Impl;
  explicit TcpStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
