// A client's JSON edited as text: a member put in is written in the file's
// own layout, and taking it out gives back the very bytes.

#include <gtest/gtest.h>

#include <string>

#include "vesk/connect/json_text.hpp"

namespace vesk {
namespace {

using connect::JsonText;

struct LayoutCase {
  const char* name;
  std::string before;
  std::string after;  // with "vesk": {"a": 1} added
  bool restores;      // taking it out again gives `before`
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"EmptyObject", "{}", "{\n  \"vesk\": {\n    \"a\": 1\n  }\n}", true},
    {"NoFile", "", "{\n  \"vesk\": {\n    \"a\": 1\n  }\n}\n", false},
    {"OnlyAComment", "// mine\n", "// mine\n{\n  \"vesk\": {\n    \"a\": 1\n  }\n}\n", false},
    {"OneLine", "{\"x\": [1, 2]}", "{\"x\": [1, 2], \"vesk\": {\"a\":1}}", true},
    {"Tabs", "{\n\t\"x\": 1\n}\n", "{\n\t\"x\": 1,\n\t\"vesk\": {\n\t\t\"a\": 1\n\t}\n}\n", true},
    {"CrLf", "{\r\n  \"x\": 1\r\n}\r\n", "{\r\n  \"x\": 1,\r\n  \"vesk\": {\r\n    \"a\": 1\r\n  }\r\n}\r\n", true},
    {"TrailingCommaAndComments", "{\n  // first\n  \"x\": 1, /* why */\n}\n",
     "{\n  // first\n  \"x\": 1,\n  \"vesk\": {\n    \"a\": 1\n  }, /* why */\n}\n", true},
    // No comma before the closing bracket: some clients read the file as JSON once the comments are gone.
    {"CommentInsideEmpty", "{ /* none yet */ }", "{\n  \"vesk\": {\n    \"a\": 1\n  } /* none yet */ }", true},
};

class JsonLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(JsonLayout, AddsInTheFilesLayoutAndTakesOutToTheSameBytes) {
  const LayoutCase& c = GetParam();
  auto doc = JsonText::parse(c.before);
  ASSERT_TRUE(doc) << doc.error().message;
  doc->add_member(doc->root(), "vesk", R"({"a":1})");
  EXPECT_EQ(doc->text(), c.after);
  ASSERT_TRUE(JsonText::parse(doc->text()));
  const std::size_t last = doc->root().members.size() - 1;
  ASSERT_EQ(doc->root().members[last].key, "vesk");
  doc->erase_member(doc->root(), last);
  if (c.restores) {
    EXPECT_EQ(doc->text(), c.before);
  }
  EXPECT_TRUE(doc->root().members.size() == last);
}

INSTANTIATE_TEST_SUITE_P(Files, JsonLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// What is not JSON (with comments), or not an object at the top, is refused
// with the place it goes wrong.
TEST(JsonTextRefuses, TextThatIsNotAnObject) {
  const std::pair<std::string, std::string> bad[] = {
      {"{\"a\": }", "line 1, column 7"},         {"{\"a\" 1}", "':' expected"},
      {"{\"a\": 1} x", "text after the end"},     {"{\n/* open", "line 2, column 1: a comment that does not end"},
      {"{\"a\": \"\x01\"}", "control character"}, {"{\"a\": tru}", "a JSON value expected"},
      {"[]", "not an object"},                    {std::string(600, '[') , "nested too deep"},
      {"{\"a\": \"\xff\"}", "not UTF-8"},
  };
  for (const auto& [text, reason] : bad) {
    const auto doc = JsonText::parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_NE(doc.error().message.find(reason), std::string::npos) << text << ": " << doc.error().message;
  }
}

}  // namespace
}  // namespace vesk
