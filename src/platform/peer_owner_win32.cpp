// Windows: the connecting socket's row in the TCP table names its owning
// process; that process's token names its user, compared with the user of
// this process's own token.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "base/os_error.hpp"
#include "platform/handle_win32.hpp"
#include "platform/peer_owner_lookup.hpp"
#include "platform/token_user_win32.hpp"

namespace vesk::peer_owner {
namespace {

Error last_error(const char* context) { return win32_error(::GetLastError()).with_context(context); }

// Which rows a table holds: the connected sockets, or every socket.
enum class Scope { Connected, All };

// The whole table of one address family, with the owning process of each row.
std::expected<std::vector<unsigned char>, Error> tcp_table(Scope scope, ULONG family) {
  const TCP_TABLE_CLASS table_class = scope == Scope::Connected ? TCP_TABLE_OWNER_PID_CONNECTIONS : TCP_TABLE_OWNER_PID_ALL;
  std::vector<unsigned char> table(16 * 1024);
  // The table can grow between asking for its size and reading it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD rc = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, table_class, 0);
    if (rc == NO_ERROR) return table;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(win32_error(rc).with_context("cannot read the TCP table: "));
    table.resize(size + size / 4);
  }
  return std::unexpected(Error("cannot read the TCP table: it keeps growing", ErrorKind::Io));
}

bool usable(DWORD state) { return state != MIB_TCP_STATE_LISTEN && state != MIB_TCP_STATE_TIME_WAIT; }

std::uint16_t port_of(DWORD field) { return ntohs(static_cast<u_short>(field)); }

// The tables, each read at most once for a group of connections.
class Tables {
 public:
  // The owning process of the socket whose own end is `remote` and whose
  // other end is `local`; nullopt when no table has such a row, 0 when the
  // system names no process for it. The table of connected sockets is read
  // first: it is small where the whole table also holds every recently closed
  // socket, and some systems (Wine) name the owner of every row of the whole
  // table at a cost for each. The whole table is read only for a socket
  // missing there or without an owner, such as one that has half-closed
  // where the connected table holds only established sockets (Wine again).
  std::expected<std::optional<DWORD>, Error> owning_process(const TcpEndpoint& local, const TcpEndpoint& remote) {
    auto owner = owning_process_in(Scope::Connected, local, remote);
    if (!owner || (*owner && **owner != 0)) return owner;
    auto everywhere = owning_process_in(Scope::All, local, remote);
    if (!everywhere || *everywhere) return everywhere;
    return owner;
  }

 private:
  using Table = std::expected<std::vector<unsigned char>, Error>;

  std::expected<std::optional<DWORD>, Error> owning_process_in(Scope scope, const TcpEndpoint& local,
                                                               const TcpEndpoint& remote) {
    if (remote.is_v6) return owner_v6(scope, local.ip.data(), local.port, remote.ip.data(), remote.port);
    auto owner = owner_v4(scope, local, remote);
    if (!owner || *owner) return owner;
    // A socket of the IPv6 family connected to an IPv4 address.
    const auto local_mapped = v4_mapped(local);
    const auto remote_mapped = v4_mapped(remote);
    return owner_v6(scope, local_mapped.data(), local.port, remote_mapped.data(), remote.port);
  }

  const Table& read(Scope scope, ULONG family) {
    std::optional<Table>& table = tables_[scope == Scope::All][family == AF_INET6];
    if (!table) table = tcp_table(scope, family);
    return *table;
  }

  std::expected<std::optional<DWORD>, Error> owner_v4(Scope scope, const TcpEndpoint& local, const TcpEndpoint& remote) {
    const Table& bytes = read(scope, AF_INET);
    if (!bytes) return std::unexpected(bytes.error());
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = table->table[i];
      if (usable(row.dwState) && std::memcmp(&row.dwLocalAddr, remote.ip.data(), 4) == 0 &&
          port_of(row.dwLocalPort) == remote.port && std::memcmp(&row.dwRemoteAddr, local.ip.data(), 4) == 0 &&
          port_of(row.dwRemotePort) == local.port) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }

  std::expected<std::optional<DWORD>, Error> owner_v6(Scope scope, const std::uint8_t* local_ip,
                                                      std::uint16_t local_port, const std::uint8_t* remote_ip,
                                                      std::uint16_t remote_port) {
    const Table& bytes = read(scope, AF_INET6);
    if (!bytes) return std::unexpected(bytes.error());
    const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(bytes->data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
      if (usable(row.dwState) && std::memcmp(row.ucLocalAddr, remote_ip, 16) == 0 &&
          port_of(row.dwLocalPort) == remote_port && std::memcmp(row.ucRemoteAddr, local_ip, 16) == 0 &&
          port_of(row.dwRemotePort) == local_port) {
        return row.dwOwningPid;
      }
    }
    return std::nullopt;
  }

  std::optional<Table> tables_[2][2];  // [whole table][IPv6]
};

// Whether process `pid` runs as the user whose SID is `ours`.
std::expected<bool, Error> runs_as(DWORD pid, const std::vector<unsigned char>& ours) {
  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (process.get() == nullptr) return std::unexpected(last_error("cannot open the connecting process: "));
  const auto theirs = process_user_sid(process.get());
  if (!theirs) return std::unexpected(theirs.error());
  return ::EqualSid(const_cast<unsigned char*>(theirs->data()), const_cast<unsigned char*>(ours.data())) != FALSE;
}

}  // namespace

// The system hands out only its whole table: read once for all of them.
std::vector<std::expected<bool, Error>> look_up(std::span<const AcceptedConnection> connections) {
  Tables tables;
  std::optional<std::expected<std::vector<unsigned char>, Error>> ours;
  std::map<DWORD, std::expected<bool, Error>> by_process;
  std::vector<std::expected<bool, Error>> owners;
  owners.reserve(connections.size());
  for (const AcceptedConnection& c : connections) {
    const auto pid = tables.owning_process(c.local, c.remote);
    if (!pid) {
      owners.push_back(std::unexpected(pid.error()));
    } else if (!*pid) {
      owners.push_back(std::unexpected(socket_not_found()));
    } else if (**pid == 0) {
      // No process holds the socket: not any more, or (Wine) not yet, until
      // its program first uses it. The caller looks again.
      owners.push_back(std::unexpected(socket_without_owner()));
    } else if (**pid == ::GetCurrentProcessId()) {
      owners.push_back(true);
    } else {
      if (!ours) ours = process_user_sid(::GetCurrentProcess());
      auto known = by_process.find(**pid);
      if (known == by_process.end()) {
        std::expected<bool, Error> answer =
            *ours ? runs_as(**pid, **ours) : std::expected<bool, Error>(std::unexpected(ours->error()));
        known = by_process.emplace(**pid, std::move(answer)).first;
      }
      owners.push_back(known->second);
    }
  }
  return owners;
}

}  // namespace vesk::peer_owner
