#include <gtest/gtest.h>

#include <string>

#include "platform/windows_command_line.hpp"

namespace vesk {
namespace {

// What a child's C runtime needs to hand each argument back unchanged.
TEST(WindowsCommandLine, QuotesOnlyWhatTheParserWouldSplitOrStrip) {
  const struct {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},          // backslashes alone stay as they are
      {R"(C:\my dir\)", R"("C:\my dir\\")"},         // before the closing quote: doubled
      {R"(a\"b)", R"("a\\\"b")"},                     // before a quote: doubled, plus the escape
      {"h\xC3\xA9llo w\xC3\xB6rld", "\"h\xC3\xA9llo w\xC3\xB6rld\""},
  };
  for (const auto& c : cases) {
    std::string line;
    append_windows_argument<char>(line, c.arg);
    EXPECT_EQ(line, c.quoted) << c.arg;
  }
}

}  // namespace
}  // namespace vesk
