/*
 * Checks how text moves between UTF-8, UTF-16 and file-system paths, and what becomes of input
 * that is not text. Strict calls such as utf16_to_utf8, path_to_text and read_utf8_file give an
 * empty optional for malformed input, while the lossy ones put U+FFFD in its place, so a caller
 * chooses between refusing and showing. The first tests work on literal bytes; later ones write to
 * scratch directories and read back.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/text/text.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// One U+FFFD (EF BF BD) stands for each maximal broken piece. E2 80 could still have grown into a
// character, so the two bytes give one; A0 can never follow ED, so ED, A0 and 80 give three.
TEST(Text, Utf8Validity) {
  const struct {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"a\xFF" "b", false, "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},            // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x80", false, "\xEF\xBF\xBD"},                        // truncated: one maximal subpart
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << c.bytes;
  }
}

TEST(Text, TrimUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_whitespace("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8"), "x");  // NBSP, ideographic, LS
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // ZWSP is not White_Space
  // An invalid byte is not white space: it stops the trim and comes through unchanged, without
  // being replaced.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
}

TEST(Text, Utf16Conversion) {
  EXPECT_EQ(utf16_to_utf8(u"h\u00e9\U0001F600"), "h\xC3\xA9\xF0\x9F\x98\x80");
  // The array has no terminating zero, so the views below must be given its length of 3.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(lone, 3)), std::nullopt);
  EXPECT_EQ(utf16_to_utf8_lossy(std::u16string_view(lone, 3)), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_to_utf16("h\xC3\xA9\xF0\x9F\x98\x80"), u"h\u00e9\U0001F600");
}

TEST(Text, PathRoundTrip) {
  const std::string name = "perch-\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(path_to_text(path_from_text(name)), name);
  EXPECT_EQ(file_name_text(path_from_text("dir") / path_from_text(name)), name);
}

TEST(Text, ReadUtf8File) {
  const std::filesystem::path dir = test::make_scratch_dir("utf8-file");
  // The line end must come back as both bytes; a text-mode read that turned \r\n into \n would
  // fail here.
  const std::string text = "{\"id\":\"\xC3\xA9\"}\r\n";
  test::write_file(dir / "good", text);
  test::write_file(dir / "empty", "");
  test::write_file(dir / "bad", "{\"id\":\"\xFF\"}");
  std::filesystem::create_directory(dir / "sub");

  EXPECT_EQ(read_utf8_file(dir / "good"), text);
  // An empty file is a successful read of "", distinct from the empty optional of a failed one.
  EXPECT_EQ(read_utf8_file(dir / "empty"), "");
  EXPECT_EQ(read_utf8_file(dir / "bad"), std::nullopt);  // not UTF-8 counts as unreadable
  EXPECT_EQ(read_utf8_file(dir / "sub"), std::nullopt);
  EXPECT_EQ(read_utf8_file(dir / "missing"), std::nullopt);
  std::filesystem::remove_all(dir);
}

// Perch ids become directory names and come back from listings as text.
TEST(Text, NonAsciiNamesRoundTripThroughTheFileSystem) {
  const fs::path dir = test::make_scratch_dir("names");
  // A set, because directory_iterator gives entries in no fixed order; comparing whole sets also
  // catches a missing or extra name.
  const std::set<std::string> ids = {
      "perch-\xC3\xA9t\xC3\xA9",                 // Latin-1 range
      "\xE6\x9D\xB1\xE4\xBA\xAC-worker",        // CJK
      "emoji-\xF0\x9F\x98\x80",                  // outside the BMP: a surrogate pair in UTF-16
      "a\xE2\x80\x94" "b",                        // em dash
  };
  for (const auto& id : ids) ASSERT_TRUE(fs::create_directory(dir / path_from_text(id))) << id;
  std::set<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto text = file_name_text(entry.path());
    ASSERT_TRUE(text.has_value()) << path_to_text_lossy(entry.path());
    listed.insert(*text);
  }
  EXPECT_EQ(listed, ids);
  fs::remove_all(dir);
}

TEST(Text, NamesThatAreNotText) {
#ifdef _WIN32
  const fs::path name(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'});  // unpaired surrogate
#else
  // The literal is split because b is a hex digit and would otherwise be taken into the \xFF
  // escape.
  const fs::path name("a\xFF" "b");  // not UTF-8
#endif
  EXPECT_EQ(path_to_text(name), std::nullopt);
  EXPECT_EQ(file_name_text(fs::path("dir") / name), std::nullopt);
  EXPECT_EQ(path_to_text_lossy(name), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace vesk
