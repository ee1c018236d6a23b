// The owner of a loopback connection's other end, asked of the system's real
// socket table.

#include <gtest/gtest.h>

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/peer_owner.hpp"

namespace vesk {
namespace {

TcpEndpoint endpoint_of(const asio::ip::tcp::endpoint& endpoint) {
  TcpEndpoint out{.is_v6 = endpoint.address().is_v6(), .port = endpoint.port()};
  if (out.is_v6) {
    out.ip = endpoint.address().to_v6().to_bytes();
  } else {
    const auto v4 = endpoint.address().to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), out.ip.begin());
  }
  return out;
}

struct Connection {
  asio::ip::tcp::acceptor acceptor;
  asio::ip::tcp::socket client, accepted;
  TcpEndpoint local() const { return endpoint_of(accepted.local_endpoint()); }
  TcpEndpoint remote() const { return endpoint_of(accepted.remote_endpoint()); }
};

Connection connect(asio::io_context& io, const asio::ip::address& address) {
  asio::ip::tcp::acceptor acceptor(io, {address, 0});
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket accepted = acceptor.accept();
  return {std::move(acceptor), std::move(client), std::move(accepted)};
}

TEST(PeerOwner, OwnConnectionIsOwnUsersAndAnUnknownOneIsNotFound) {
  asio::io_context io;
  Connection c = connect(io, asio::ip::address_v4::loopback());
  EXPECT_EQ(peer_is_own_user(c.local(), c.remote()), true);

  // Nothing connects from the listening port: the listening socket there is
  // no connection's other end.
  TcpEndpoint nowhere = c.remote();
  nowhere.port = c.local().port;
  const auto unknown = peer_is_own_user(c.local(), nowhere);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().is_not_found()) << unknown.error().message;
}

TEST(PeerOwner, AnswersForIPv6) {
  asio::io_context io;
  asio::error_code ec;
  asio::ip::tcp::acceptor probe(io);
  probe.open(asio::ip::tcp::v6(), ec);
  if (!ec) probe.bind({asio::ip::address_v6::loopback(), 0}, ec);
  if (ec) GTEST_SKIP() << "no IPv6 loopback here: " << ec.message();
  probe.close();
  Connection c = connect(io, asio::ip::address_v6::loopback());
  EXPECT_EQ(peer_is_own_user(c.local(), c.remote()), true);
}

// A connecting socket closed before the connection is looked at is held by
// no process: its owner cannot be established, whatever user the table shows
// for it (for a socket winding down, Linux shows user 0, root's id).
TEST(PeerOwner, ClosedConnectingSocketHasNoOwner) {
  asio::io_context io;
  Connection c = connect(io, asio::ip::address_v4::loopback());
  c.client.close();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(peer_is_own_user(c.local(), c.remote()).has_value());
}

}  // namespace
}  // namespace vesk
