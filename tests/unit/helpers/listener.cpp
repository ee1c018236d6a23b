#include "helpers/listener.hpp"

#include <gtest/gtest.h>

namespace vesk::test {

Listener::Listener(bool v6, int backlog) : acceptor_(io_) {
  const asio::ip::tcp::endpoint endpoint(v6 ? asio::ip::address(asio::ip::address_v6::loopback())
                                            : asio::ip::address(asio::ip::address_v4::loopback()),
                                         0);
  acceptor_.open(endpoint.protocol());
  acceptor_.bind(endpoint);
  acceptor_.listen(backlog);
}

SocketAddress Listener::address() const {
  const auto endpoint = acceptor_.local_endpoint();
  std::string text = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                 : endpoint.address().to_string();
  auto address = parse_socket_address(text + ":" + std::to_string(endpoint.port()));
  EXPECT_TRUE(address.has_value());
  return address.value_or(SocketAddress{});
}

asio::ip::tcp::socket Listener::accept() { return acceptor_.accept(); }

bool Listener::connection_waiting() {
  acceptor_.non_blocking(true);
  asio::error_code ec;
  asio::ip::tcp::socket peer = acceptor_.accept(ec);
  acceptor_.non_blocking(false);
  return !ec;
}

std::string Listener::receive_one() {
  asio::ip::tcp::socket peer = accept();
  std::string received;
  asio::error_code ec;
  asio::read(peer, asio::dynamic_buffer(received), ec);  // until the client closes
  EXPECT_TRUE(ec == asio::error::eof) << ec.message();
  return received;
}

SocketAddress closed_port_address() {
  Listener listener;
  return listener.address();
}

}  // namespace vesk::test
