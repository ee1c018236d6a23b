// Linux: the connecting socket is found in the kernel's table of TCP sockets
// by its four addresses and ports, and its owner's user id compared with the
// effective one of this process. The exact lookup goes through the socket
// diagnostics of netlink; reading /proc/net/tcp walks the whole table (several
// milliseconds on a big machine, for each connection), so it is the fallback
// for a kernel that does not answer over netlink.
//
// A socket that no open file holds any more (inode 0) has no owner to trust:
// the kernel reports the user of a socket in TIME_WAIT as 0, which must not
// pass for root.

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "base/os_error.hpp"
#include "platform/descriptor_posix.hpp"
#include "platform/peer_owner_lookup.hpp"

namespace vesk::peer_owner {
namespace {

constexpr int kListenState = 10;  // TCP_LISTEN in the kernel's numbering

struct Owner {
  unsigned long uid = 0;
  unsigned long inode = 0;
};

std::expected<bool, Error> judge(const Owner& owner) {
  if (owner.inode == 0) {
    return std::unexpected(Error("the connecting socket is no longer held by any process", ErrorKind::Other));
  }
  return owner.uid == static_cast<unsigned long>(::geteuid());
}

// The socket whose own end is `remote` and whose other end is `local`, asked
// for by its exact addresses. nullopt in the result: the kernel knows no such
// socket; an error: netlink could not be asked.
std::expected<std::optional<Owner>, Error> ask_netlink(const TcpEndpoint& local, const TcpEndpoint& remote) {
  const Descriptor sock(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (sock.get() < 0) return std::unexpected(posix_error(errno).with_context("cannot open a netlink socket: "));

  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = remote.is_v6 ? AF_INET6 : AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  inet_diag_sockid& id = request.body.id;
  id.idiag_sport = htons(remote.port);
  id.idiag_dport = htons(local.port);
  const std::size_t address_size = remote.is_v6 ? 16 : 4;
  std::memcpy(id.idiag_src, remote.ip.data(), address_size);
  std::memcpy(id.idiag_dst, local.ip.data(), address_size);
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(sock.get(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return std::unexpected(posix_error(errno).with_context("cannot ask the kernel for the socket: "));
  }
  // The kernel answers within sendto(): the reply is already queued.
  alignas(nlmsghdr) std::array<char, 8192> reply;
  const ssize_t got = ::recv(sock.get(), reply.data(), reply.size(), MSG_DONTWAIT);
  if (got < 0) return std::unexpected(posix_error(errno).with_context("no answer from the kernel about the socket: "));

  int length = static_cast<int>(got);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(header, length);
       header = NLMSG_NEXT(header, length)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      const int code = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      if (code == ENOENT) return std::optional<Owner>();
      return std::unexpected(posix_error(code).with_context("the kernel would not describe the socket: "));
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The lookup falls back on a listening socket of the same port; only the
    // connection itself counts.
    const inet_diag_sockid& found = message->id;
    if (message->idiag_state == kListenState || found.idiag_sport != id.idiag_sport ||
        found.idiag_dport != id.idiag_dport || std::memcmp(found.idiag_src, id.idiag_src, address_size) != 0 ||
        std::memcmp(found.idiag_dst, id.idiag_dst, address_size) != 0) {
      continue;
    }
    return Owner{message->idiag_uid, message->idiag_inode};
  }
  return std::optional<Owner>();
}

// An endpoint as the /proc tables write it: each 32-bit word of the address
// as the hexadecimal number it is in memory, then the port in hexadecimal.
std::string proc_text(const std::uint8_t* address, std::size_t words, std::uint16_t port) {
  std::string text;
  char word_text[9];
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word;
    std::memcpy(&word, address + 4 * i, 4);
    std::snprintf(word_text, sizeof word_text, "%08X", word);
    text += word_text;
  }
  char port_text[6];
  std::snprintf(port_text, sizeof port_text, ":%04X", port);
  return text + port_text;
}

std::optional<Owner> find_in_table(const char* table, const std::string& own_end, const std::string& other_end) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the column titles
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    Owner owner;
    if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner.uid)) continue;
    std::string timeout;
    if (!(row >> timeout >> owner.inode)) continue;
    if (local == own_end && remote == other_end && state != "0A") return owner;
  }
  return std::nullopt;
}

std::optional<Owner> read_proc_tables(const TcpEndpoint& local, const TcpEndpoint& remote) {
  if (remote.is_v6) {
    return find_in_table("/proc/net/tcp6", proc_text(remote.ip.data(), 4, remote.port),
                         proc_text(local.ip.data(), 4, local.port));
  }
  if (auto owner = find_in_table("/proc/net/tcp", proc_text(remote.ip.data(), 1, remote.port),
                                 proc_text(local.ip.data(), 1, local.port))) {
    return owner;
  }
  // A socket of the IPv6 family connected to an IPv4 address.
  const auto remote_mapped = v4_mapped(remote);
  const auto local_mapped = v4_mapped(local);
  return find_in_table("/proc/net/tcp6", proc_text(remote_mapped.data(), 4, remote.port),
                       proc_text(local_mapped.data(), 4, local.port));
}

std::expected<bool, Error> look_up_one(const TcpEndpoint& local, const TcpEndpoint& remote) {
  auto asked = ask_netlink(local, remote);
  if (asked && *asked) return judge(**asked);
  if (const auto read = read_proc_tables(local, remote)) return judge(*read);
  return std::unexpected(socket_not_found());
}

}  // namespace

// Netlink looks each one up exactly, in microseconds.
std::vector<std::expected<bool, Error>> look_up(std::span<const AcceptedConnection> connections) {
  std::vector<std::expected<bool, Error>> owners;
  owners.reserve(connections.size());
  for (const AcceptedConnection& c : connections) owners.push_back(look_up_one(c.local, c.remote));
  return owners;
}

}  // namespace vesk::peer_owner
