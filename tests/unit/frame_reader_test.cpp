/*
 * Drives the frame reader with hand-built frames, a four-byte length and then that many bytes of
 * text, and checks that the result does not depend on how the bytes are split. feed() tells how
 * many bytes it took, state() whether a text is complete or refused, and take_text() has to
 * collect a complete text before more is accepted. The last test leaves the reader aside and
 * splits a text into sender and body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/protocol/frame.hpp"
#include "common/protocol/frame_reader.hpp"

namespace vesk {
namespace {

// The highest byte goes first: 18 becomes 00 00 00 12 in hex. The braces build the string from a
// list of characters, so prefix(0) is four zero bytes and not an empty string.
std::string prefix(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Feeds `bytes` in pieces of `piece` bytes; collects every complete text and
// stops at the first refusal. Returns the texts and the final state.
struct Fed {
  std::vector<std::string> texts;
  FrameReader::State state = FrameReader::State::NeedMore;
  std::size_t unread = 0;  // bytes never taken
};
Fed feed_in_pieces(std::string_view bytes, std::size_t piece) {
  FrameReader reader;
  Fed fed;
  while (!bytes.empty()) {
    // The last piece may be shorter, as substr stops at the end. A `piece` of 0 would never use up
    // the bytes, so it must be at least 1.
    std::string_view chunk = bytes.substr(0, piece);
    bytes.remove_prefix(chunk.size());
    // One chunk can hold several frames, and feed() stops at the end of each. Two frames in one
    // piece are taken as 22 bytes (4 + 18) and then 7 (4 + 3).
    while (!chunk.empty()) {
      chunk.remove_prefix(reader.feed(chunk));
      // The text has to be taken at once: with one waiting, feed() takes nothing and this loop
      // would not end.
      if (reader.state() == FrameReader::State::Complete) fed.texts.push_back(reader.take_text());
      if (reader.state() == FrameReader::State::TooLong) {
        fed.state = reader.state();
        fed.unread = chunk.size() + bytes.size();
        return fed;
      }
    }
  }
  fed.state = reader.state();
  return fed;
}

TEST(FrameReader, ReadsFramesHoweverTheBytesArePieced) {
  const std::string one = prefix(18) + "__REPLY_TO__:a\nhi\n";
  const std::string empty = prefix(0);
  const std::string largest = prefix(kMaxFrameLength) + std::string(kMaxFrameLength, 'x');
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> texts;
    FrameReader::State state;
  } cases[] = {
      {"one frame", one, {"__REPLY_TO__:a\nhi\n"}, FrameReader::State::NeedMore},
      {"two frames back to back", one + prefix(3) + "hi\n", {"__REPLY_TO__:a\nhi\n", "hi\n"},
       FrameReader::State::NeedMore},
      {"an empty text", empty, {""}, FrameReader::State::NeedMore},
      {"a prefix cut short", prefix(18).substr(0, 3), {}, FrameReader::State::NeedMore},
      {"a text cut short", one.substr(0, 10), {}, FrameReader::State::NeedMore},
      {"the largest frame", largest, {std::string(kMaxFrameLength, 'x')}, FrameReader::State::NeedMore},
      {"one byte too long", prefix(kMaxFrameLength + 1) + "x", {}, FrameReader::State::TooLong},
      {"the widest length", prefix(0xFFFFFFFF), {}, FrameReader::State::TooLong},
  };
  for (const auto& c : cases) {
    // Pieces of 1 and 3 bytes cut through the length prefix, and the full size delivers everything
    // in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, c.bytes.size()}) {
      if (piece == 1 && c.bytes.size() > 100000) continue;  // a byte at a time proves nothing more there
      const Fed fed = feed_in_pieces(c.bytes, piece);
      EXPECT_EQ(fed.texts, c.texts) << c.what << ", pieces of " << piece;
      EXPECT_EQ(fed.state, c.state) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(FrameReader, TakesNothingPastTheFrameOrAfterARefusal) {
  FrameReader reader;
  const std::string bytes = prefix(2) + "ab" + "tail";
  // Four bytes of prefix and two of text; "tail" is left to the caller.
  EXPECT_EQ(reader.feed(bytes), 6u);
  EXPECT_EQ(reader.state(), FrameReader::State::Complete);
  EXPECT_EQ(reader.feed("more"), 0u);
  EXPECT_EQ(reader.take_text(), "ab");
  EXPECT_EQ(reader.received(), 0u);

  // The length alone decides the refusal, so only the four prefix bytes are taken.
  EXPECT_EQ(reader.feed(prefix(kMaxFrameLength + 1) + "xyz"), 4u);
  EXPECT_EQ(reader.state(), FrameReader::State::TooLong);
  EXPECT_EQ(reader.feed("xyz"), 0u);
}

// What a sender writes is what the receiver reads back.
TEST(FrameReader, MessageTextGivesSenderAndBody) {
  const struct {
    const char* what;
    std::string text;
    ReceivedText message;
  } cases[] = {
      {"sender and body", format_message("alice", "hello"), {"alice", "hello"}},
      {"no sender", format_message("", "hello"), {"", "hello"}},
      {"a body of lines", format_message("a", "one\ntwo\n"), {"a", "one\ntwo\n"}},
      {"an empty body", format_message("a", ""), {"a", ""}},
      {"no final line feed", "__REPLY_TO__:a\nhi", {"a", "hi"}},
      {"a header without its line feed is body", "__REPLY_TO__:a", {"", "__REPLY_TO__:a"}},
      {"the marker later on is body", "x\n__REPLY_TO__:a\nhi\n", {"", "x\n__REPLY_TO__:a\nhi"}},
      {"an empty text", "", {"", ""}},
      {"bytes that are not UTF-8", "__REPLY_TO__:\xFF" "b\nhi \xC3\n", {"\xEF\xBF\xBD" "b", "hi \xEF\xBF\xBD"}},
  };
  // One final line feed belongs to the format and not to the body: the row with the later marker
  // ends in "hi\n" and gives "hi", while the formatted "one\ntwo\n" keeps its own.
  for (const auto& c : cases) EXPECT_EQ(parse_message_text(c.text), c.message) << c.what;
}

}  // namespace
}  // namespace vesk
