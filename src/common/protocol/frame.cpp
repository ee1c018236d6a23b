#include "common/protocol/frame.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace vesk {
namespace {


std::size_t message_size(std::string_view from, std::string_view body) {
  const std::size_t header = from.empty() ? 0 : kReplyTo.size() + from.size() + 1;
  return header + body.size() + 1;
}

}  // namespace

std::string format_message(std::string_view from, std::string_view body) {
  std::string text;
  text.reserve(message_size(from, body));
  if (!from.empty()) {
    text.append(kReplyTo).append(from).push_back('\n');
  }
  text.append(body).push_back('\n');
  return text;
}

std::chrono::milliseconds frame_write_time_limit(std::size_t bytes) {
  constexpr std::size_t kBytesPerSecond = 1024 * 1024;
  return std::chrono::seconds(5) + std::chrono::milliseconds(bytes / (kBytesPerSecond / 1000));
}

std::expected<void, Error> write_frame(TcpStream& stream, std::string_view from, std::string_view body) {
  // Checked before the text is built: a text that large is never copied.
  const std::size_t size = message_size(from, body);
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error("message of " + std::to_string(size) + " bytes is too long for one frame", ErrorKind::InvalidData));
  }
  const std::string text = format_message(from, body);
  const auto length = static_cast<std::uint32_t>(size);
  const std::array<char, 4> prefix{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                                   static_cast<char>(length >> 8), static_cast<char>(length)};
  const auto deadline = std::chrono::steady_clock::now() + frame_write_time_limit(prefix.size() + size);
  if (auto sent = stream.write_all({prefix.data(), prefix.size()}, deadline); !sent) return sent;
  return stream.write_all(text, deadline);
}

std::expected<void, Error> hand_over_frame(TcpStream& stream, std::string_view from, std::string_view body) {
  if (auto written = write_frame(stream, from, body); !written) return written;
  return stream.finish(kHandOverTimeout);
}

}  // namespace vesk
