#include <gtest/gtest.h>

#include "vesk/doctor/detail_template.hpp"

namespace vesk {
namespace {

TEST(DetailTemplate, FillsNamedValuesInOnePass) {
  EXPECT_EQ(fill_template("dead pid {pid} in {dir}", {{"pid", "42"}, {"dir", "a"}}), "dead pid 42 in a");
  EXPECT_EQ(fill_template("{a}{a}", {{"a", "{a}"}}), "{a}{a}");  // a value is never filled again
  EXPECT_EQ(fill_template("{b} {a", {{"a", "x"}}), "{b} {a");    // unknown or unclosed: kept
  EXPECT_EQ(fill_template("{{a}}", {{"a", "x"}}), "{x}");
  EXPECT_EQ(fill_template("{}", {{"", "empty"}}), "empty");
}

// An unclosed brace names no key, not even an empty one: the fill must end.
TEST(DetailTemplate, AnUnclosedBraceEndsTheFill) {
  EXPECT_EQ(fill_template("a {", {{"", "v"}}), "a {");
  EXPECT_EQ(fill_template("{x} {", {{"", "v"}, {"x", "1"}}), "1 {");
}

}  // namespace
}  // namespace vesk
