#include <gtest/gtest.h>

#include "common/types/strict_json.hpp"

namespace vesk::strict_json {
namespace {

// A small settings-like file: an envelope whose one known member holds a record
// of optional members with defaults, which also has an array form.
struct Inner {
  std::string state = "unset";
  std::optional<std::string> url;
  std::uint32_t count = 0;
  std::int64_t level = 0;
  std::vector<std::string> tags;
};
struct Envelope {
  Inner inner;
};

std::optional<std::string> state_from_text(std::string_view t) {
  if (t == "unset" || t == "on" || t == "off") return std::string(t);
  return std::nullopt;
}

Shape inner_shape(Inner& in) {
  return Shape{.members = {one_of("state", in.state, state_from_text, Presence::Optional),
                           text("url", in.url),
                           u32("count", in.count, Presence::Optional),
                           Member{.name = "level",
                                  .presence = Presence::Optional,
                                  .range = {-5, 5},
                                  .integer = [&in](std::int64_t v) { in.level = v; }},
                           text_list("tags", in.tags)},
               .array_min = 0};
}

Shape envelope_shape(Envelope& e) {
  return Shape{.members = {record("inner", e.inner, inner_shape, Presence::Optional)}};
}

std::optional<Inner> read(std::string_view text) {
  Envelope e;
  if (!read_record(text, envelope_shape(e))) return std::nullopt;
  return e.inner;
}

TEST(StrictJson, ValidityTable) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {R"({})", true},
      {R"( {"inner":{}} )", true},
      {"{\"inner\":{}}\n\t\r ", true},
      {R"({"inner":{}} x)", false},               // trailing garbage
      {R"({"inner":{}}{})", false},               // two values
      {"\xEF\xBB\xBF{}", false},                  // a byte-order mark is not white space
      {"", false},
      {R"([])", false},                           // the envelope has no array form
      {R"({"inner":null})", false},               // Optional: null is invalid
      {R"({"inner":"on"})", false},
      {R"({"inner":{"state":"on","state":"on"}})", false},   // repeated inside the nested record
      {R"({"inner":{"st\u0061te":"on","state":"on"}})", false},  // names compare after unescaping
      {R"({"inner":{},"inner":{}})", false},
      {R"({"other":{"a":1,"a":[{"b":1,"b":2}]},"other":3,"inner":{}})", true},  // skipped whatever it holds
      {R"({"inner":{"x":[[{}],{"y":null}],"state":"off"}})", true},
      {R"({"inner":{"state":"maybe"}})", false},
      {R"({"inner":{"state":null}})", false},
      {R"({"inner":{"url":null}})", true},
      {R"({"inner":{"url":7}})", false},
      {R"({"inner":{"count":4294967295}})", true},
      {R"({"inner":{"count":4294967296}})", false},
      {R"({"inner":{"count":-1}})", false},
      {R"({"inner":{"count":18446744073709551616}})", false},
      {R"({"inner":{"count":1.0}})", false},
      {R"({"inner":{"count":1e2}})", false},
      {R"({"inner":{"count":true}})", false},
      {R"({"inner":{"count":null}})", false},
      {R"({"inner":{"level":-5}})", true},
      {R"({"inner":{"level":-6}})", false},
      {R"({"inner":{"level":6}})", false},
      {R"({"inner":[]})", true},                  // array form: missing elements keep defaults
      {R"({"inner":["on",null,3,1]})", true},
      {R"({"inner":["on",null,3,1,0]})", false},  // more elements than members
      {R"({"inner":[null]})", false},             // state is not nullable
      {R"({"inner":{"tags":[]}})", true},
      {R"({"inner":{"tags":["a","b"]}})", true},
      {R"({"inner":{"tags":null}})", false},
      {R"({"inner":{"tags":"a"}})", false},
      {R"({"inner":{"tags":["a",1]}})", false},
      {R"({"inner":{"tags":["a",null]}})", false},
      {R"({"inner":{"tags":[["a"]]}})", false},
      {R"({"inner":{"tags":[{}]}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.text).has_value(), c.valid) << c.text;
  }
}

// A NUL byte ends the input for the JSON library's lexer, so whatever follows
// one would go unread; a text holding one is not JSON.
TEST(StrictJson, ANulByteMakesTheTextInvalid) {
  using namespace std::string_literals;
  for (const std::string& text : {"{}\0"s, "{}\0x"s, "{}\0{}"s, "{}\0\xFF"s, "\0{}"s, R"({"inner":"\0"})"s}) {
    EXPECT_FALSE(read(text)) << text;
  }
  EXPECT_TRUE(read(R"({"inner":{"url":"a\u0000b"}})"));  // an escaped NUL is a character like any other
  EXPECT_EQ(lenient_u32_member("{\"pid\":7}\0x"s, "pid"), std::nullopt);
  EXPECT_EQ(lenient_u32_member("{\"pid\":7}\0"s, "pid"), std::nullopt);
}

// `depth` containers open at once: the envelope, then arrays in a skipped member.
std::string nested(std::size_t depth, std::string_view before = "") {
  return "{" + std::string(before) + R"("other":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(StrictJson, NestingDeeperThanTheBoundIsInvalid) {
  EXPECT_TRUE(read(nested(kMaxDepth)));
  EXPECT_FALSE(read(nested(kMaxDepth + 1)));
  EXPECT_EQ(lenient_u32_member(nested(kMaxDepth, R"("pid":7,)"), "pid"), 7u);
  EXPECT_EQ(lenient_u32_member(nested(kMaxDepth + 1, R"("pid":7,)"), "pid"), std::nullopt);
  // Where the shape itself nests (a record inside the envelope) the bound is the same.
  EXPECT_FALSE(read(R"({"inner":{"x":)" + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "}}"));
  // An unclosed run of brackets stops at the bound, whatever its length.
  const std::string open(10'000'000, '[');
  EXPECT_FALSE(read(open));
  EXPECT_EQ(lenient_u32_member(open, "pid"), std::nullopt);
}

TEST(StrictJson, FillsTargetsAndKeepsDefaults) {
  auto full = read(R"({"inner":{"url":"u","level":-2,"count":0,"state":"off"}})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->state, "off");
  EXPECT_EQ(full->url, "u");
  EXPECT_EQ(full->level, -2);
  EXPECT_EQ(read(R"({"inner":{"tags":["b","a","b"]}})")->tags, (std::vector<std::string>{"b", "a", "b"}));

  auto array = read(R"({"inner":["on",null,7]})");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->state, "on");
  EXPECT_EQ(array->url, std::nullopt);
  EXPECT_EQ(array->count, 7u);
  EXPECT_EQ(array->level, 0);

  auto empty = read("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->state, "unset");
}

TEST(StrictJson, ArrayFormNeverLeavesOutARequiredMember) {
  std::string a, b;
  const Shape shape{.members = {text("a", a), text("b", b)}, .array_min = 1};
  EXPECT_FALSE(read_record(R"(["x"])", shape));
  EXPECT_TRUE(read_record(R"(["x","y"])", shape));
  EXPECT_EQ(b, "y");
}

TEST(StrictJson, ErrorsNameTheFault) {
  Envelope e;
  auto result = read_record(R"({"inner":{"count":1,"count":2}})", envelope_shape(e));
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("count"), std::string::npos) << result.error().message;
}

TEST(StrictJson, LenientU32Member) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {R"({"pid":4242,"mode":1,"mode":2})", 4242},  // nothing else is validated
      {R"({"pid":0})", 0},
      {R"({"pid":-0})", 0},
      {R"({"pid":4294967295})", 4294967295u},
      {R"({"pid":4294967296})", std::nullopt},
      {R"({"pid":-1})", std::nullopt},
      {R"({"pid":12.5})", std::nullopt},
      {R"({"pid":1e3})", std::nullopt},
      {R"({"pid":"4242"})", std::nullopt},
      {R"({"pid":null})", std::nullopt},
      {R"({"other":1})", std::nullopt},
      {R"([4242])", std::nullopt},
      {R"({"pid":4242} x)", std::nullopt},
      {"\xEF\xBB\xBF{\"pid\":1}", std::nullopt},
      {R"({"pid":1,"pid":2})", 2},  // the last one counts
      {R"({"pid":1,"pid":"2"})", std::nullopt},
      {R"({"pid":1,"pid":[2]})", std::nullopt},
      {R"({"x":{"pid":3}})", std::nullopt},  // only the top level counts
      {R"({"x":[{"pid":3}],"pid":4})", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lenient_u32_member(c.text, "pid"), c.pid) << c.text;
  }
}

}  // namespace
}  // namespace vesk::strict_json
