/*
 * Checks the conversion of system_clock times to whole seconds since the epoch, and to and from
 * RFC 3339 text. Tables of cases fix how fractions are dropped, which spellings and offsets are
 * accepted and what is refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/time.hpp"

namespace vesk {
namespace {

TEST(UnixSeconds, TruncatesAndRefusesTimesBeforeTheEpoch) {
  using std::chrono::milliseconds;
  const std::chrono::system_clock::time_point epoch{};
  EXPECT_EQ(unix_seconds(epoch), 0);
  EXPECT_EQ(unix_seconds(epoch + milliseconds(1999)), 1);
  // A hundred 365-day years are 876,000 hours, or 3,153,600,000 seconds, more than a signed 32-bit
  // count can hold.
  EXPECT_EQ(unix_seconds(epoch + std::chrono::hours(24 * 365 * 100)), 3'153'600'000);
  // Truncated toward zero, one millisecond before the epoch would give 0 and pass for the epoch
  // itself.
  for (const auto before : {epoch - milliseconds(1), epoch - milliseconds(1500)}) {
    const auto seconds = unix_seconds(before);
    ASSERT_FALSE(seconds.has_value());
    EXPECT_EQ(seconds.error().message, "System clock before UNIX epoch");
  }
}

TEST(Rfc3339, Rfc3339InUtcWithWholeSeconds) {
  using namespace std::chrono;
  const struct {
    system_clock::time_point time;
    std::string text;
  } cases[] = {
      {sys_days{2024y / May / 1} + 8h + 30min + 59s + 999ms, "2024-05-01T08:30:59Z"},
      {sys_days{1970y / January / 1}, "1970-01-01T00:00:00Z"},
      {sys_days{2000y / February / 29} + 23h + 59min + 59s, "2000-02-29T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_rfc3339(c.time), c.text);

  const std::string now = now_rfc3339();
  EXPECT_EQ(now.size(), 20u) << now;
  EXPECT_TRUE(now.ends_with('Z')) << now;
  // Comparing as text works because the fields have fixed widths and run from year down to second.
  EXPECT_GE(now, "2024-01-01T00:00:00Z");
}

TEST(Rfc3339, ParsesDateTimesWithOffsetsAndRefusesTheRest) {
  using namespace std::chrono;
  // The offset cases all come back to this time: 10:30:59 less 2:00, and 03:00:59 plus 5:30, are
  // both 08:30:59. A leap second, :60, is read as :59.
  const auto base = sys_days{2024y / May / 1} + 8h + 30min + 59s;
  const struct {
    const char* text;
    std::optional<system_clock::time_point> time;
  } cases[] = {
      {"2024-05-01T08:30:59Z", base},
      {"2024-05-01t08:30:59z", base},
      {"2024-05-01T08:30:59.987654Z", base},
      {"2024-05-01T10:30:59+02:00", base},
      {"2024-05-01T03:00:59-05:30", base},
      {"2016-12-31T23:59:60Z", sys_days{2016y / December / 31} + 23h + 59min + 59s},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:30:59", std::nullopt},
      {"2024-05-01 08:30:59Z", std::nullopt},
      {"2024-05-01T08:30:59.Z", std::nullopt},
      {"2024-05-01T08:30:59+0200", std::nullopt},
      {"2024-05-01T08:30:59Z ", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"s", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
  // A time beyond what the clock holds is refused, never wrapped to the past.
  for (const char* far : {"2262-04-12T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    // A 64-bit nanosecond clock ends on 2262-04-11, so it must refuse both; a coarser clock may
    // hold them, so a later time passes too.
    const auto parsed = parse_rfc3339(far);
    EXPECT_TRUE(!parsed || *parsed > base) << far;
  }
  // The text carries no fraction, so an unfloored time would not compare equal after the round
  // trip.
  const auto now = floor<seconds>(system_clock::now());
  EXPECT_EQ(parse_rfc3339(to_rfc3339(now)), now);
}

}  // namespace
}  // namespace vesk
