/*
 * Checks how an id alone decides a perch's kind, parent and directory, and how the spool calls
 * that take an id build on that. Tables of ids run through classify_perch_id, whose kind
 * infer_parent_id needs to name a parent, and through resolve_perch_dir, which joins the result
 * into a flat or nested path. The later tests turn to ids that must get no directory:
 * checked_perch_dir returns nothing for them, and the spool calls fail without touching the disk.
 * Each test works in a home directory of its own.
 */
#include <gtest/gtest.h>

#include "common/spool/spool_for.hpp"
#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/veskery/home.hpp"
#include "common/veskery/perch.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using PerchPath = test::TempHome;

// The last suffix decides the kind, and it counts only with text before it. So alpha-psyche-w2 is
// a worker whose parent is alpha-psyche, and its directory starts at the flat v/alpha-psyche, not
// below alpha/nested. A worker suffix needs ASCII digits up to the end, which is why alpha-w3x and
// the superscript two are plain ids.
TEST_F(PerchPath, KindsParentsAndDirectories) {
  const fs::path v = veskery_dir();
  const struct {
    const char* id;
    PerchKind kind;
    std::optional<std::string> parent;
    fs::path dir;
  } cases[] = {
      {"alpha", PerchKind::Self_, std::nullopt, v / "alpha"},
      {"alpha-psyche", PerchKind::Psyche, "alpha", v / "alpha" / "nested" / "alpha-psyche"},
      {"alpha-w3", PerchKind::Worker, "alpha", v / "alpha" / "nested" / "alpha-w3"},
      {"alpha-psyche-w2", PerchKind::Worker, "alpha-psyche", v / "alpha-psyche" / "nested" / "alpha-psyche-w2"},
      {"alpha-w2-psyche", PerchKind::Psyche, "alpha-w2", v / "alpha-w2" / "nested" / "alpha-w2-psyche"},
      {"alpha-spine", PerchKind::Spine, std::nullopt, v / "alpha-spine"},
      {"alpha-touch", PerchKind::Touch, std::nullopt, v / "alpha-touch"},
      {"-psyche", PerchKind::Self_, std::nullopt, v / "-psyche"},
      {"-spine", PerchKind::Self_, std::nullopt, v / "-spine"},
      {"-touch", PerchKind::Self_, std::nullopt, v / "-touch"},
      {"-w3", PerchKind::Self_, std::nullopt, v / "-w3"},
      {"-w7", PerchKind::Self_, std::nullopt, v / "-w7"},
      {"alpha-w", PerchKind::Self_, std::nullopt, v / "alpha-w"},
      {"a-w", PerchKind::Self_, std::nullopt, v / "a-w"},
      {"alpha-w3x", PerchKind::Self_, std::nullopt, v / "alpha-w3x"},
      {"a-w07", PerchKind::Worker, "a", v / "a" / "nested" / "a-w07"},
      {"a-wb-w12", PerchKind::Worker, "a-wb", v / "a-wb" / "nested" / "a-wb-w12"},
      {"a-w\xC2\xB2", PerchKind::Self_, std::nullopt, v / path_from_text("a-w\xC2\xB2")},
      {"bob", PerchKind::Self_, std::nullopt, v / "bob"},  // even when V/alice/nested/bob exists
      {"..-psyche", PerchKind::Psyche, "..", v / ".." / "nested" / "..-psyche"},
      {"..-w1", PerchKind::Worker, "..", v / ".." / "nested" / "..-w1"},
  };
  // The row for bob proves something only while a nested bob is on disk, so this has to come
  // before the loop.
  fs::create_directories(v / "alice" / "nested" / "bob");
  for (const auto& c : cases) {
    EXPECT_EQ(classify_perch_id(c.id), c.kind) << c.id;
    // Uses the kind from the table, so a wrong classification fails the line above and not this
    // one too.
    EXPECT_EQ(infer_parent_id(c.id, c.kind), c.parent) << c.id;
    // Resolving does no safety check: ..-psyche comes out as a path through "..", which
    // checked_perch_dir below turns down.
    EXPECT_EQ(resolve_perch_dir(c.id), c.dir) << c.id;
    EXPECT_EQ(resolve_ready_path(c.id), c.dir / "ready") << c.id;
  }
  EXPECT_FALSE(fs::exists(v / "alpha"));  // nothing is created
}

TEST_F(PerchPath, ParentsAndPrintedNames) {
  // Kind and id have to agree. A Self_ has no parent whatever its id ends in, and a Psyche or
  // Worker whose id lacks the proper suffix gives none either.
  EXPECT_EQ(infer_parent_id("alpha-psyche", PerchKind::Self_), std::nullopt);
  EXPECT_EQ(infer_parent_id("alpha", PerchKind::Psyche), std::nullopt);
  EXPECT_EQ(infer_parent_id("alpha-wx", PerchKind::Worker), std::nullopt);
  // A parent that is passed in wins over the inferred one, here beta over alpha.
  EXPECT_EQ(resolve_perch_dir("alpha-w3", "beta"), veskery_dir() / "beta" / "nested" / "alpha-w3");
  EXPECT_EQ(resolve_perch_dir("alpha", "beta"), veskery_dir() / "alpha");  // flat kinds ignore a parent

  const std::pair<PerchKind, const char*> names[] = {{PerchKind::Self_, "Self_"},
                                                     {PerchKind::Psyche, "Psyche"},
                                                     {PerchKind::Worker, "Worker"},
                                                     {PerchKind::Spine, "Spine"},
                                                     {PerchKind::Touch, "Touch"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(to_text(kind), name);
}

// Two checks with different reach: is_safe_perch_id judges the id alone, while checked_perch_dir
// also judges the parent inferred from it. That is why ..-w1 is safe as a name and still has no
// directory.
TEST_F(PerchPath, IdsThatWouldLeaveTheVeskeryDirectoryHaveNoDirectory) {
  const fs::path v = veskery_dir();
  const struct {
    // A std::string and not a char pointer, so that the id with a NUL inside keeps its three bytes
    // instead of ending after the first.
    std::string id;
    bool safe;
    std::optional<fs::path> dir;
  } cases[] = {
      {"alpha", true, v / "alpha"},
      {"alpha-w3", true, v / "alpha" / "nested" / "alpha-w3"},
      {"a.b", true, v / "a.b"},
      {".hidden", true, v / ".hidden"},
      {"", false, std::nullopt},
      {".", false, std::nullopt},
      {"..", false, std::nullopt},
      {"a/b", false, std::nullopt},
      {"../x", false, std::nullopt},
      {"a\\b", false, std::nullopt},
      {std::string("a\0b", 3), false, std::nullopt},
      {"..-psyche", true, std::nullopt},  // the inferred parent ".." is not safe
      {"..-w1", true, std::nullopt},
      {".-psyche", true, std::nullopt},
      {"a/b-w1", false, std::nullopt},
#ifdef _WIN32
      {"C:x", false, std::nullopt},
      {"...", false, std::nullopt},
      {"alpha.", false, std::nullopt},
      {"alpha ", false, std::nullopt},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_safe_perch_id(c.id), c.safe) << c.id;
    EXPECT_EQ(checked_perch_dir(c.id), c.dir) << c.id;
  }
}

// The test makes no directory for alpha-w3, so the first enqueue has to create the nested path
// itself.
TEST_F(PerchPath, SpoolOperationsByIdUseTheInferredDirectory) {
  const fs::path v = veskery_dir();
  const fs::path dir = v / "alpha" / "nested" / "alpha-w3";
  ASSERT_TRUE(enqueue_for("alpha-w3", "bravo", "h\xC3\xA9llo").has_value());
  EXPECT_TRUE(fs::is_regular_file(dir / "spool.db"));
  EXPECT_TRUE(fs::exists(dir / ".has-messages"));
  EXPECT_EQ(pending_count_for("alpha-w3"), 1);
  const auto stats = spool_stats_for("alpha-w3");
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, 1);
  // Counts characters, not bytes: the accented letter takes two bytes, so the body is 6 bytes long
  // but 5 characters.
  EXPECT_EQ(stats->body_length, 5);

  // The spool's own errors come back unchanged.
  fs::create_directories(v / "broken" / "spool.db");
  // A directory stands where the database file belongs, so the spool cannot be opened.
  const auto stored = enqueue_for("broken", "bravo", "hello");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error().message, enqueue(v / "broken", "bravo", "hello").error().message);
  // A broken spool gives no value rather than a count of 0, which would look like an empty one.
  EXPECT_FALSE(pending_count_for("broken").has_value());
  EXPECT_FALSE(spool_stats_for("broken").has_value());
}

TEST_F(PerchPath, SpoolOperationsRefuseIdsWithoutADirectory) {
  const fs::path v = veskery_dir();
  fs::create_directories(v / "a");
  // Covers the whole home, because ..-psyche would land beside the veskery directory and not in
  // it. It is taken after the setup, so that any later difference comes from the calls in the
  // loop.
  const auto before = test::snapshot(home());
  for (const std::string id : {"", ".", "..", "a/b", "..-psyche", "../a-w1"}) {
    EXPECT_FALSE(enqueue_for(id, "s", "hello").has_value()) << id;
    EXPECT_FALSE(pending_count_for(id).has_value()) << id;
    EXPECT_FALSE(spool_stats_for(id).has_value()) << id;
  }
  EXPECT_EQ(test::snapshot(home()), before);
}

}  // namespace
}  // namespace vesk
