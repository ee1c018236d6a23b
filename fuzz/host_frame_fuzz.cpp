// The host's frame reader. The first input byte picks a chunking, the rest is
// what arrives on a connection. Fed in those chunks it yields exactly what it
// yields when fed everything at once, and both match a model of the frame (a
// 4-byte big-endian length, then that many bytes); a length over the limit is
// refused at its prefix, before any text is kept. Each message text splits
// into a sender and a body that are text, and when the message text is
// UTF-8 they put it back together.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/text.hpp"
#include "common/protocol/frame_reader.hpp"
#include "support/check.hpp"

namespace vesk::fuzz {
namespace {

struct Outcome {
  std::vector<std::string> frames;
  FrameReader::State end = FrameReader::State::NeedMore;
  std::size_t pending = 0;  // bytes of the unfinished frame

  bool operator==(const Outcome&) const = default;
};

// Chunk sizes from 0 to 40, repeating with the seed; a chunk of 0 is a read of nothing.
class Chunking {
 public:
  explicit Chunking(std::uint8_t seed) : state_(seed) {}
  std::size_t next() {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % 41;
  }

 private:
  std::uint32_t state_;
};

Outcome read_in_chunks(std::string_view bytes, std::optional<std::uint8_t> seed) {
  Outcome out;
  FrameReader reader;
  std::optional<Chunking> chunking;
  if (seed) chunking.emplace(*seed);
  while (!bytes.empty()) {
    std::string_view chunk = bytes.substr(0, chunking ? chunking->next() : bytes.size());
    bytes.remove_prefix(chunk.size());
    while (true) {
      const std::size_t taken = reader.feed(chunk);
      FUZZ_CHECK(taken <= chunk.size());
      chunk.remove_prefix(taken);
      if (reader.state() == FrameReader::State::Complete) {
        out.frames.push_back(reader.take_text());
        FUZZ_CHECK(reader.received() == 0);
        continue;
      }
      if (reader.state() == FrameReader::State::TooLong) {
        FUZZ_CHECK(reader.feed("x") == 0);
        out.end = FrameReader::State::TooLong;
        out.pending = reader.received();
        return out;
      }
      FUZZ_CHECK(chunk.empty());  // an unfinished frame takes everything it is given
      break;
    }
  }
  out.pending = reader.received();
  return out;
}

Outcome model(std::string_view bytes) {
  Outcome out;
  while (true) {
    if (bytes.size() < 4) {
      out.pending = bytes.size();
      return out;
    }
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(bytes[i]);
    if (length > kMaxFrameLength) {
      out.end = FrameReader::State::TooLong;
      out.pending = 4;
      return out;
    }
    if (bytes.size() - 4 < length) {
      out.pending = bytes.size();
      return out;
    }
    out.frames.emplace_back(bytes.substr(4, length));
    bytes.remove_prefix(4 + length);
  }
}

void check_message_text(std::string_view text) {
  constexpr std::string_view kHeader = "__REPLY_TO__:";
  const ReceivedText parsed = parse_message_text(text);
  FUZZ_CHECK(is_valid_utf8(parsed.from));
  FUZZ_CHECK(is_valid_utf8(parsed.body));
  const std::size_t line_end = text.find('\n');
  const bool has_header = text.starts_with(kHeader) && line_end != std::string_view::npos;
  if (!has_header) FUZZ_CHECK(parsed.from.empty());
  if (!is_valid_utf8(text)) return;
  const std::string_view rest = has_header ? text.substr(line_end + 1) : text;
  std::string rebuilt = has_header ? std::string(kHeader) + parsed.from + "\n" : std::string();
  rebuilt += parsed.body;
  if (rest.ends_with('\n')) rebuilt += '\n';
  FUZZ_CHECK(rebuilt == text);
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::fuzz;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome at_once = read_in_chunks(bytes, std::nullopt);
  FUZZ_CHECK(at_once == model(bytes));
  FUZZ_CHECK(read_in_chunks(bytes, data[0]) == at_once);
  for (const std::string& frame : at_once.frames) check_message_text(frame);
  return 0;
}
