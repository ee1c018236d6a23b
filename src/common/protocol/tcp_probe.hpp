#pragma once
// Whether a TCP server answers: the name looked up and a connection opened
// and closed at once, nothing sent, all within a time limit. For diagnosis
// only (the doctor); it speaks no protocol.

#include <chrono>
#include <expected>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

// Resolves `host` (a name or an address) and connects to `port` (decimal
// text) on any of its addresses. Errors: a name that does not resolve, a
// refused or unreachable server, or no answer within `timeout`.
std::expected<void, Error> probe_tcp(std::string_view host, std::string_view port, std::chrono::milliseconds timeout);

}  // namespace vesk
