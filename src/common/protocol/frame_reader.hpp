#pragma once
// The receiving side of the wire frame, as a pure incremental parser: bytes go
// in as they arrive, in pieces of any size, and one complete message text
// comes out once its length prefix and all its bytes have been read. No I/O,
// no clock: the host owns the socket and the time limits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// Frames longer than this are refused: no message of an agent comes near it,
// and a receiver must not buffer whatever length a peer claims.
inline constexpr std::uint32_t kMaxFrameLength = 16u * 1024u * 1024u;

class FrameReader {
 public:
  enum class State {
    NeedMore,  // the prefix or the text is still incomplete
    Complete,  // one whole message text is ready: take_text()
    TooLong,   // the prefix claims more than kMaxFrameLength bytes; nothing more is read
  };

  // Takes bytes from the front of `data` up to the end of the current frame
  // and answers how many it took; bytes after a complete frame are left to
  // the caller. Takes nothing once the state is Complete or TooLong.
  std::size_t feed(std::string_view data);

  State state() const { return state_; }
  // Bytes of the current frame received so far (prefix included).
  std::size_t received() const { return prefix_filled_ + text_.size(); }

  // The message text of the complete frame; the reader starts on a new frame.
  std::string take_text();

 private:
  State state_ = State::NeedMore;
  unsigned char prefix_[4] = {};
  std::size_t prefix_filled_ = 0;
  std::uint32_t length_ = 0;
  std::string text_;
};

// A message as its sender framed it: the first line "__REPLY_TO__:<sender>"
// (with its line feed) names the sender when present, and the body is the
// rest without one final line feed. Bytes that are not UTF-8 become U+FFFD in
// both, so what is stored and shown is always text.
struct ReceivedText {
  std::string from;  // empty when the text names no sender
  std::string body;
  bool operator==(const ReceivedText&) const = default;
};
ReceivedText parse_message_text(std::string_view text);

}  // namespace vesk
