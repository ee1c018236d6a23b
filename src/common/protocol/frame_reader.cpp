#include "common/protocol/frame_reader.hpp"

#include <algorithm>
#include <utility>

#include "base/text/text.hpp"
#include "common/protocol/frame.hpp"

namespace vesk {

std::size_t FrameReader::feed(std::string_view data) {
  std::size_t taken = 0;
  while (state_ == State::NeedMore && taken < data.size()) {
    if (prefix_filled_ < sizeof prefix_) {
      prefix_[prefix_filled_++] = static_cast<unsigned char>(data[taken++]);
      if (prefix_filled_ < sizeof prefix_) continue;
      length_ = std::uint32_t{prefix_[0]} << 24 | std::uint32_t{prefix_[1]} << 16 | std::uint32_t{prefix_[2]} << 8 |
                std::uint32_t{prefix_[3]};
      if (length_ > kMaxFrameLength) {
        state_ = State::TooLong;
        break;
      }
    } else {
      // Grows with what arrives, never with what the prefix claims.
      const std::size_t wanted = std::min<std::size_t>(length_ - text_.size(), data.size() - taken);
      text_.append(data.substr(taken, wanted));
      taken += wanted;
    }
    if (text_.size() == length_) state_ = State::Complete;
  }
  return taken;
}

std::string FrameReader::take_text() {
  std::string text = std::exchange(text_, {});
  state_ = State::NeedMore;
  prefix_filled_ = 0;
  length_ = 0;
  return text;
}

ReceivedText parse_message_text(std::string_view text) {
  ReceivedText message;
  if (text.starts_with(kReplyTo)) {
    // The header is a whole line; without its line feed the text is all body.
    if (const std::size_t end = text.find('\n'); end != std::string_view::npos) {
      message.from = lossy_utf8(text.substr(kReplyTo.size(), end - kReplyTo.size()));
      text.remove_prefix(end + 1);
    }
  }
  if (text.ends_with('\n')) text.remove_suffix(1);
  message.body = lossy_utf8(text);
  return message;
}

}  // namespace vesk
