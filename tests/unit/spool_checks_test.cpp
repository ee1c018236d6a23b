/*
 * Checks the doctor's warning about overfull spools against real databases in a temporary home. A
 * helper creates a perch and fills its spool; check_spool_capacity() then finds the perches by
 * itself, and its entries are compared as text. A spool over a limit yields one warning, and a
 * single pass entry appears when there is nothing to warn about. The later tests settle which rows
 * count, which spools are passed over and in which directory a spool is looked for.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/spool/spool.hpp"
#include "common/veskery/home.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/perch_info.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

namespace vesk {
namespace {

class SpoolCapacityCheck : public test::TempHome {
 protected:
  void SetUp() override {
    // The base goes first, so that the temporary home is in place before the veskery directory is
    // asked for.
    TempHome::SetUp();
    v_ = veskery_dir();
  }

  // A perch at `dir` whose spool holds `count` messages with `total` characters
  // of body in all (count <= total): one long body, the rest one character each.
  void perch_with_spool(const fs::path& dir, std::int64_t count, std::int64_t total) {
    test::write_perch(dir, test::perch_info("1"), false);
    auto db = open_spool(dir);
    ASSERT_TRUE(db.has_value()) << db.error().message;
    // One transaction around the inserts spares a separate commit for each row.
    ASSERT_TRUE(db->exec("BEGIN").has_value());
    for (std::int64_t i = 0; i < count; ++i) {
      // For count 100 and total 512000 the first body has 511901 characters and the other 99 have
      // one each.
      const std::string body(static_cast<std::size_t>(i == 0 ? total - (count - 1) : 1), 'x');
      auto insert = db->prepare("INSERT INTO messages (from_id, body, created_at) VALUES ('t', ?1, 0)");
      ASSERT_TRUE(insert.has_value());
      ASSERT_TRUE(insert->bind(1, body).has_value());
      ASSERT_TRUE(insert->run().has_value());
    }
    ASSERT_TRUE(db->exec("COMMIT").has_value());
  }

  fs::path v_;
};

TEST_F(SpoolCapacityCheck, WarnsAboveEitherLimitWithKbRoundedHalfToEven) {
  // Both limits are inclusive: 100 messages and 512000 characters pass, one more of either warns.
  // The size is total / 1024 rounded to the nearest whole number, ties to even: 1536 is 1.5 and
  // gives 2, 2560 is 2.5 and also gives 2, 3584 is 3.5 and gives 4.
  const struct {
    const char* id;
    std::int64_t count, total;
    const char* detail;  // nullptr: within limits
  } cases[] = {
      {"at-both-limits", 100, 512000, nullptr},
      {"one-message-too-many", 101, 101, "101 messages, 0KB -- consider draining"},
      {"at-length-limit", 1, 512000, nullptr},
      {"one-character-too-long", 1, 512001, "1 messages, 500KB -- consider draining"},
      {"one-and-a-half", 150, 1536, "150 messages, 2KB -- consider draining"},
      {"two-and-a-half", 150, 2560, "150 messages, 2KB -- consider draining"},
      {"three-and-a-half", 150, 3584, "150 messages, 4KB -- consider draining"},
      {"just-over-a-half", 150, 1537, "150 messages, 2KB -- consider draining"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    perch_with_spool(v_ / c.id, c.count, c.total);
    if (c.detail) expected.push_back(std::string("warn | spool:") + c.id + " | " + c.detail);
  }
  // A nested psyche is found at the directory its id infers.
  perch_with_spool(v_ / "boss" / "nested" / "boss-psyche", 101, 101);
  expected.push_back("warn | spool:boss-psyche | 101 messages, 0KB -- consider draining");

  // The comparison ignores order, so the test does not rest on how perches are visited, but an
  // extra entry for a case within limits would fail it.
  EXPECT_THAT(test::describe(check_spool_capacity()), UnorderedElementsAreArray(expected));
}

TEST_F(SpoolCapacityCheck, DeliveredAndExpiredMessagesCount) {
  perch_with_spool(v_ / "old", 101, 101);
  auto db = open_spool(v_ / "old");
  // With created_at 0 and one second to live the rows are long expired as well as delivered.
  // Nothing is pending, yet the warning must still come.
  ASSERT_TRUE(db->exec("UPDATE messages SET delivered = 1, ttl_seconds = 1").has_value());
  EXPECT_THAT(test::describe(check_spool_capacity()),
              ElementsAre("warn | spool:old | 101 messages, 0KB -- consider draining"));
}

TEST_F(SpoolCapacityCheck, PerchesWithoutReadableSpoolsAreSkipped) {
  EXPECT_THAT(test::describe(check_spool_capacity()), ElementsAre("pass | spool capacity | all spools within limits"));

  test::write_perch(v_ / "garbage", test::perch_info("1"), false);
  // These bytes lack the SQLite file header, so the file exists but cannot be read as a database.
  test::write_file(v_ / "garbage" / "spool.db", std::string(4096, 'g'));
  test::write_perch(v_ / "dir-spool", test::perch_info("1"), false);
  fs::create_directories(v_ / "dir-spool" / "spool.db");
  perch_with_spool(v_ / "fine", 3, 30);
  EXPECT_THAT(test::describe(check_spool_capacity()), ElementsAre("pass | spool capacity | all spools within limits"));
}

TEST_F(SpoolCapacityCheck, SpoolsAreLookedUpOnlyWhereTheIdInfersThem) {
  // A self perch nested under another: its id infers the flat directory, so
  // the full spool in its own directory is not the one examined.
  perch_with_spool(v_ / "alice" / "nested" / "bob", 101, 101);
  // Ids whose inferred parent would leave the veskery directory have no spool.
  test::write_perch(v_ / "x" / "nested" / "..-psyche", test::perch_info("1", "psyche"), false);
  test::write_perch(v_ / "x" / "nested" / "..-w1", test::perch_info("1"), false);

  EXPECT_THAT(test::describe(check_spool_capacity()), ElementsAre("pass | spool capacity | all spools within limits"));
  // The test itself never made this file: examining bob at the flat path created an empty spool
  // there, which is within limits.
  EXPECT_TRUE(fs::exists(v_ / "bob" / "spool.db"));
  // With ".." taken as the parent, the id "..-psyche" would lead to veskery/../nested, which is
  // this directory.
  EXPECT_FALSE(fs::exists(home() / "nested"));
  EXPECT_FALSE(fs::exists(v_ / "x" / "nested" / "..-psyche" / "spool.db"));
}

}  // namespace
}  // namespace vesk
