#pragma once
// The checks that every request to the web server passes before anything is
// done for it (internal to the web module): it comes from a program of the
// server's own user, it names the server itself as its Host (a page of
// another site that got a name to resolve to 127.0.0.1 cannot), it comes
// from the page's own Origin when it says where it comes from, and it
// carries the token.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk::web {

// A fresh token: 32 lowercase hex digits, 128 bits from the system's random source.
std::expected<std::string, Error> make_token();

// Equal texts, compared in a time that depends on their lengths only: how
// far a guess matches cannot be measured.
bool token_matches(std::string_view given, std::string_view token);

// "127.0.0.1:<port>" or "localhost:<port>", exactly.
bool host_is_own(std::string_view host, std::uint16_t port);

// The Origin a browser sends for the page served from `host`: "http://<host>".
bool origin_is_own(std::string_view origin, std::string_view host);

// Whether the connecting end (`remote`) of a connection accepted on `local`
// is a socket of this process's user. Addresses as text ("127.0.0.1").
// False when that cannot be established.
bool peer_is_own_user(const std::string& remote_address, int remote_port, const std::string& local_address,
                      int local_port);

}  // namespace vesk::web
