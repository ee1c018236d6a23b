#include <gtest/gtest.h>

#include "helpers/env_scope.hpp"
#include "platform/environment.hpp"

namespace vesk {
namespace {

constexpr const char* kName = "VESK_TEST_VARIABLE";

TEST(Environment, SetEmptyAndUnsetStayDistinct) {
  test::EnvScope scope{{kName, std::nullopt}};
  EXPECT_EQ(env_var(kName), std::unexpected(EnvError::NotPresent));
  set_env_var(kName, "h\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
  EXPECT_EQ(env_var(kName), "h\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80");
  set_env_var(kName, "");
  EXPECT_EQ(env_var(kName), "");  // empty is set, not absent
  const std::string long_value(5000, 'x');
  set_env_var(kName, long_value);
  EXPECT_EQ(env_var(kName), long_value);
  unset_env_var(kName);
  EXPECT_EQ(env_var(kName), std::unexpected(EnvError::NotPresent));
}

TEST(Environment, AValueThatIsNotTextIsReportedAsSuch) {
  test::EnvScope scope{{kName, std::nullopt}};
  test::set_env_var_not_text(kName);
  EXPECT_EQ(env_var(kName), std::unexpected(EnvError::NotUnicode));
  EXPECT_EQ(describe(EnvError::NotUnicode), "environment variable was not valid unicode");
  EXPECT_EQ(describe(EnvError::NotPresent), "environment variable not found");
}

}  // namespace
}  // namespace vesk
