/*
 * Checks that reading a variable tells text, empty text, an absent variable and undecodable bytes
 * apart. The tests share one variable name and first unset it through an EnvScope, so a value
 * inherited from the shell cannot decide the result.
 */
#include <gtest/gtest.h>

#include "helpers/env_scope.hpp"
#include "platform/environment.hpp"

namespace vesk {
namespace {

constexpr const char* kName = "VESK_TEST_VARIABLE";

void expect_not_found(const std::expected<std::string, Error>& value) {
  // The assertion guards the lines below, because error() may not be called on an expected that
  // holds a value. It leaves only this helper, and the calling test goes on.
  ASSERT_FALSE(value.has_value()) << *value;
  EXPECT_TRUE(value.error().is_not_found());
  EXPECT_EQ(value.error().message, "environment variable not found");
}

TEST(Environment, SetEmptyAndUnsetStayDistinct) {
  test::EnvScope scope{{kName, std::nullopt}};
  expect_not_found(env_var(kName));
  set_env_var(kName, "h\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
  EXPECT_EQ(env_var(kName), "h\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
  set_env_var(kName, "");
  EXPECT_EQ(env_var(kName), "");  // empty is set, not absent
  const std::string long_value(5000, 'x');
  set_env_var(kName, long_value);
  EXPECT_EQ(env_var(kName), long_value);
  unset_env_var(kName);
  expect_not_found(env_var(kName));
}

TEST(Environment, AValueThatIsNotTextIsReportedAsSuch) {
  test::EnvScope scope{{kName, std::nullopt}};
  test::set_env_var_not_text(kName);
  const auto value = env_var(kName);
  ASSERT_FALSE(value.has_value()) << *value;
  EXPECT_TRUE(value.error().is_invalid_data());
  EXPECT_EQ(value.error().message, "environment variable was not valid unicode");
}

}  // namespace
}  // namespace vesk
