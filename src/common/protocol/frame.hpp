#pragma once
// The wire frame to a listening agent: a 4-byte big-endian length, then the
// UTF-8 message text. The text's optional first line names the sender to reply to.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "common/protocol/tcp_client.hpp"

namespace vesk {

// What opens the text's optional first line, the sender to reply to.
inline constexpr std::string_view kReplyTo = "__REPLY_TO__:";

// "__REPLY_TO__:" + from + "\n" when `from` is not empty, then body + "\n".
// Neither part is checked or changed.
std::string format_message(std::string_view from, std::string_view body);

// How long writing a frame of `bytes` may take: a floor for a slow start, and
// time in proportion to the size (5 s + 1 s per MiB). A peer that takes less
// than that is stuck, not slow.
std::chrono::milliseconds frame_write_time_limit(std::size_t bytes);

// How long a sender waits, after its frame, for the receiver's orderly close.
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

// Writes one frame to `stream`: the length in full, then the text in full,
// within frame_write_time_limit of the frame's size (past it the connection is
// aborted, so the receiver sees a truncated frame). A text of 4294967296 bytes
// or more does not fit the length field and is refused before anything is
// written. The caller closes the stream.
std::expected<void, Error> write_frame(TcpStream& stream, std::string_view from, std::string_view body);

// Hands one message over: write_frame, then half-close and wait up to
// kHandOverTimeout for the receiver to close in order. A receiver closes only
// once it holds the message (the host: once its row is committed), so that
// close is the acknowledgement. Any error means the message is not known to
// have arrived, and the caller must keep it elsewhere.
std::expected<void, Error> hand_over_frame(TcpStream& stream, std::string_view from, std::string_view body);

}  // namespace vesk
