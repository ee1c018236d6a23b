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
#include <optional>
#include <vector>

#include "base/os_error.hpp"
#include "platform/peer_owner_lookup.hpp"

namespace vesk::peer_owner {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h_ != nullptr) ::CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }

 private:
  HANDLE h_;
};

Error last_error(const char* context) { return win32_error(::GetLastError()).with_context(context); }

// The whole table of one address family, with the owning process of each row.
std::expected<std::vector<unsigned char>, Error> tcp_table(ULONG family) {
  std::vector<unsigned char> table(16 * 1024);
  // The table can grow between asking for its size and reading it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD rc = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    if (rc == NO_ERROR) return table;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return std::unexpected(win32_error(rc).with_context("cannot read the TCP table: "));
    table.resize(size + size / 4);
  }
  return std::unexpected(Error("cannot read the TCP table: it keeps growing", ErrorKind::Io));
}

bool usable(DWORD state) { return state != MIB_TCP_STATE_LISTEN && state != MIB_TCP_STATE_TIME_WAIT; }

std::uint16_t port_of(DWORD field) { return ntohs(static_cast<u_short>(field)); }

// The owning process of the socket whose own end is `remote` and whose other
// end is `local`; nullopt when the table has no such row.
std::expected<std::optional<DWORD>, Error> owner_v4(const TcpEndpoint& local, const TcpEndpoint& remote) {
  auto bytes = tcp_table(AF_INET);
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

std::expected<std::optional<DWORD>, Error> owner_v6(const std::uint8_t* local_ip, std::uint16_t local_port,
                                                    const std::uint8_t* remote_ip, std::uint16_t remote_port) {
  auto bytes = tcp_table(AF_INET6);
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

std::array<std::uint8_t, 16> v4_mapped(const TcpEndpoint& endpoint) {
  std::array<std::uint8_t, 16> address{};
  address[10] = 0xff;
  address[11] = 0xff;
  std::memcpy(address.data() + 12, endpoint.ip.data(), 4);
  return address;
}

std::expected<std::optional<DWORD>, Error> owning_process(const TcpEndpoint& local, const TcpEndpoint& remote) {
  if (remote.is_v6) return owner_v6(local.ip.data(), local.port, remote.ip.data(), remote.port);
  auto owner = owner_v4(local, remote);
  if (!owner || *owner) return owner;
  // A socket of the IPv6 family connected to an IPv4 address.
  const auto local_mapped = v4_mapped(local);
  const auto remote_mapped = v4_mapped(remote);
  return owner_v6(local_mapped.data(), local.port, remote_mapped.data(), remote.port);
}

// The user of a process's token, as a copy of its SID.
std::expected<std::vector<unsigned char>, Error> token_user(HANDLE process) {
  Handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, token.out())) return std::unexpected(last_error("cannot open the token: "));
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::unexpected(last_error("cannot read the token's user: "));
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return std::unexpected(last_error("cannot read the token's user: "));
  }
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const DWORD sid_size = ::GetLengthSid(sid);
  std::vector<unsigned char> copy(sid_size);
  if (!::CopySid(sid_size, copy.data(), sid)) return std::unexpected(last_error("cannot copy the token's user: "));
  return copy;
}

}  // namespace

std::expected<bool, Error> look_up(const TcpEndpoint& local, const TcpEndpoint& remote) {
  auto pid = owning_process(local, remote);
  if (!pid) return std::unexpected(pid.error());
  if (!*pid) return std::unexpected(socket_not_found());
  // Process 0 stands for sockets that no process holds any more.
  if (**pid == 0) return std::unexpected(Error("the connecting socket is no longer held by any process"));
  if (**pid == ::GetCurrentProcessId()) return true;

  const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, **pid));
  if (process.get() == nullptr) return std::unexpected(last_error("cannot open the connecting process: "));
  const auto theirs = token_user(process.get());
  if (!theirs) return std::unexpected(theirs.error());
  const auto ours = token_user(::GetCurrentProcess());
  if (!ours) return std::unexpected(ours.error());
  return ::EqualSid(const_cast<unsigned char*>(theirs->data()), const_cast<unsigned char*>(ours->data())) != FALSE;
}

}  // namespace vesk::peer_owner
