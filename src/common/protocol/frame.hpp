#pragma once
// The wire frame to a listening agent: a 4-byte big-endian length, then the
// UTF-8 message text. The text's optional first line names the sender to reply to.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "common/protocol/tcp_client.hpp"

namespace vesk {

// "__REPLY_TO__:" + from + "\n" when `from` is not empty, then body + "\n".
// Neither part is checked or changed.
std::string format_message(std::string_view from, std::string_view body);

// Writes one frame to `stream`: the length in full, then the text in full.
// A text of 4294967296 bytes or more does not fit the length field and is
// refused before anything is written. The caller closes the stream.
std::expected<void, Error> write_frame(TcpStream& stream, std::string_view from, std::string_view body);

}  // namespace vesk
