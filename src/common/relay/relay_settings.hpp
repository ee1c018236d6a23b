#pragma once
// The relay's configuration: the "relay" member of <home>/settings.json,
// written by `vesk relay setup`, read by the relay and by senders. Secrets
// never live here: only the paths of the files that hold them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vesk {

struct RelaySettings {
  std::string url;                           // one or more server URLs, comma-separated
  std::optional<std::string> creds_file;     // a credentials file (JWT and seed)
  std::optional<std::string> user;           // with password_file
  std::optional<std::string> password_file;  // the file whose first line is the password
  std::optional<std::string> tls_ca;         // CA certificates that the server's must chain to
  std::optional<std::string> machine;        // this machine's name on the relay, in place of machine_name()
  std::optional<std::uint32_t> replicas;     // of the message stream; default min(3, servers known)
};

// The settings, or nullopt when settings.json has no "relay" member (or no
// file). A member that is there but not a valid record is an error.
std::expected<std::optional<RelaySettings>, Error> load_relay_settings();

// Whether settings.json may hold a "relay" member, for a file that cannot be
// read as settings: its text names the member somewhere.
bool settings_may_name_relay();

// Writes `settings` as the "relay" member of settings.json, keeping every
// other member as it is; the file stays private. A settings.json that is not
// a JSON object is an error, and then nothing is written.
std::expected<void, Error> save_relay_settings(const RelaySettings& settings);

// The URLs of `url`, split at commas, each trimmed; empty entries dropped.
std::vector<std::string> relay_urls(std::string_view url);

inline constexpr std::string_view kDefaultRelayPort = "4222";

// The host and port of one URL: after the scheme, before any path; an IPv6
// host without its brackets; the port as written, kDefaultRelayPort when none.
struct RelayServer {
  std::string_view host;
  std::string_view port;
};
RelayServer relay_server(std::string_view url);

// Checks a setup before it is stored: at least one URL, each "nats://" or
// "tls://" with a host and no user or password in it; credentials either a
// creds file or a user with a password file; every file named exists; a
// machine name that is a subject token. Errors: a usage error saying what
// is wrong; a file named that is not there (NotFound).
std::expected<void, Error> check_relay_settings(const RelaySettings& settings);

// True when every URL's host is the loopback interface: decided on the
// address (127.0.0.0/8, ::1) or the name "localhost", never on how a name reads.
bool relay_is_loopback_only(const RelaySettings& settings);

// Whether the connection uses TLS: a CA file is given or a URL is tls://.
bool relay_uses_tls(const RelaySettings& settings);

// `url` fit to show: a user and password in it replaced by "***".
std::string url_for_display(std::string_view url);

// This machine's name on the relay: the configured one, else machine_name().
std::string relay_machine(const RelaySettings& settings);

// The name this machine goes by: its name on the relay when the home is set
// up for one, else machine_name(). Errors: the settings cannot be read.
std::expected<std::string, Error> this_machine_name();

}  // namespace vesk
