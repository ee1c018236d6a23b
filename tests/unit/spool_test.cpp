/*
 * Exercises storing messages in a spool and counting them, where a spool is the SQLite file
 * spool.db in a perch's directory with a marker file beside it. The tests act through the spool
 * functions, while the helpers open the same file directly and read or alter it with plain SQL, so
 * results are judged by the stored rows. The last two tests race several senders on a spool that
 * does not exist yet, first as threads and then as processes, and share one check of the outcome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/time.hpp"
#include "common/spool/spool.hpp"
#include "helpers/child.hpp"
#include "helpers/spool_rows.hpp"
#include "helpers/temp_home.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Spool = test::TempHome;
using test::insert_row;

// Opens the database without going through open_spool, so no table is created or upgraded on the
// way. EXPECT is used because ASSERT cannot stand in a function that returns a value; the path
// must therefore be one that can be opened.
sqlite::Connection raw(const fs::path& file) {
  auto db = sqlite::Connection::open_or_create(file);
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

struct Row {
  std::string from, body;
  std::int64_t created_at, ttl, delivered, deferred;
};

// Ids rise with each insert, so rows come back in the order they were enqueued and tests can index
// them by it.
std::vector<Row> rows_of(const fs::path& dir) {
  auto db = raw(dir / "spool.db");
  auto query = db.prepare(
      "SELECT from_id, body, created_at, ttl_seconds, delivered, deferred FROM messages ORDER BY id");
  EXPECT_TRUE(query.has_value());
  std::vector<Row> rows;
  // A failed step ends the loop just as the last row does, so a read error shows up as missing
  // rows.
  while (query && query->step().value_or(false)) {
    // A value that cannot be read as the expected type becomes "?" or -1, which then fails the
    // caller's comparison.
    rows.push_back({query->column_text(0).value_or("?"), query->column_text(1).value_or("?"),
                    query->column_integer(2).value_or(-1), query->column_integer(3).value_or(-1),
                    query->column_integer(4).value_or(-1), query->column_integer(5).value_or(-1)});
  }
  return rows;
}

std::vector<std::string> columns_of(const fs::path& dir) {
  auto db = raw(dir / "spool.db");
  // cid is the column's position, so comparing this list checks the order of the columns as well
  // as their names.
  auto query = db.prepare("SELECT name FROM pragma_table_info('messages') ORDER BY cid");
  std::vector<std::string> names;
  while (query && query->step().value_or(false)) names.push_back(query->column_text(0).value_or("?"));
  return names;
}

TEST_F(Spool, CountingAMissingSpoolCreatesItEmpty) {
  const fs::path dir = home() / "veskery" / "owner" / "alpha";
  // Neither the directory nor its parents exist yet; counting has to create them along with the
  // database.
  EXPECT_EQ(pending_count(dir), 0);
  EXPECT_TRUE(fs::is_regular_file(dir / "spool.db"));
  EXPECT_EQ(columns_of(dir), (std::vector<std::string>{"id", "from_id", "body", "created_at", "ttl_seconds",
                                                       "delivered", "deferred"}));
  const auto stats = spool_stats(dir);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, 0);
  EXPECT_EQ(stats->body_length, 0);
  // The marker belongs to storing a message, so merely opening or counting must not produce it.
  EXPECT_FALSE(fs::exists(dir / ".has-messages"));
}

TEST_F(Spool, EnqueueStoresTheMessageExactlyAndMarksIt) {
  const fs::path dir = home() / "alpha";
  // Pasted into the SQL text this would end the statement and drop the table. It survives
  // unchanged only as a bound parameter.
  const std::string hostile = "'); DROP TABLE messages; --";
  // The explicit length keeps the NUL and the "b"; built from the literal alone, the string would
  // stop after "a".
  const std::string with_nul("a\0b", 3);
  // The two clock readings bracket the calls, so created_at can be checked without knowing the
  // exact second of each insert.
  const auto before = now_unix_seconds();
  ASSERT_TRUE(enqueue(dir, "bravo", "hello").has_value());
  ASSERT_TRUE(enqueue(dir, "", "  two\nlines ").has_value());
  ASSERT_TRUE(enqueue(dir, hostile, hostile).has_value());
  ASSERT_TRUE(enqueue(dir, "x", with_nul).has_value());
  const auto after = now_unix_seconds();

  const auto rows = rows_of(dir);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].from, "bravo");
  EXPECT_EQ(rows[0].body, "hello");
  EXPECT_EQ(rows[1].from, "");
  EXPECT_EQ(rows[1].body, "  two\nlines ");
  EXPECT_EQ(rows[2].from, hostile);
  EXPECT_EQ(rows[2].body, hostile);
  EXPECT_EQ(rows[3].body, with_nul);
  for (const Row& row : rows) {
    EXPECT_GE(row.created_at, *before);
    EXPECT_LE(row.created_at, *after);
    EXPECT_EQ(row.ttl, 0);
    EXPECT_EQ(row.delivered, 0);
    EXPECT_EQ(row.deferred, 0);
  }
  EXPECT_EQ(test::read_file(dir / ".has-messages"), "");
  EXPECT_EQ(pending_count(dir), 4);
}

TEST_F(Spool, FailedInsertLeavesNoMarker) {
  const fs::path dir = home() / "alpha";
  // The table has to exist before a trigger can be attached to it.
  ASSERT_TRUE(open_spool(dir).has_value());
  {
    auto db = raw(dir / "spool.db");
    // The trigger lets the open succeed and the insert fail, which puts the failure between
    // opening the spool and writing the marker.
    ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
  }
  const auto stored = enqueue(dir, "s", "hello");
  ASSERT_FALSE(stored.has_value());
  EXPECT_NE(stored.error().message.find("refused"), std::string::npos) << stored.error().message;
  EXPECT_NE(stored.error().code, 0);
  // A marker here would announce a message that was never stored.
  EXPECT_FALSE(fs::exists(dir / ".has-messages"));
}

TEST_F(Spool, OpenFailuresAreErrors) {
  test::write_file(home() / "file", "x");
  EXPECT_FALSE(open_spool(home() / "file").has_value());          // the directory is a file
  EXPECT_FALSE(enqueue(home() / "file" / "below", "s", "b").has_value());
  fs::create_directories(home() / "alpha" / "spool.db");            // the database is a directory
  EXPECT_FALSE(pending_count(home() / "alpha").has_value());
  EXPECT_FALSE(enqueue(home() / "alpha", "s", "b").has_value());
  EXPECT_FALSE(fs::exists(home() / "alpha" / ".has-messages"));
}

// Rows are counted against a clock second that the test reads too; a second
// boundary passed in between would shift every age by one, so that round is redone.
TEST_F(Spool, PendingCountHonoursTimeToLiveAndDelivery) {
  // A row is pending when delivered is 0 and either ttl is not positive or age <= ttl. With a ttl
  // of 10, age 10 is still pending and age 11 is not. Four of the seven rows qualify.
  const struct {
    const char* what;
    std::int64_t age, ttl, delivered;
    bool pending;
  } cases[] = {
      {"no expiry, very old", 1'000'000, 0, 0, true},
      {"negative ttl never expires", 1'000'000, -5, 0, true},
      {"expires exactly now", 10, 10, 0, true},
      {"expired a second ago", 11, 10, 0, false},
      {"fresh", 0, 10, 0, true},
      {"delivered", 0, 0, 1, false},
      {"any non-zero delivered value", 0, 0, -1, false},
  };
  const fs::path dir = home() / "alpha";
  ASSERT_TRUE(open_spool(dir).has_value());
  std::int64_t expected = 0;
  for (;;) {
    {
      auto db = raw(dir / "spool.db");
      // Removes the rows of a round that is being redone, which would otherwise be counted again.
      ASSERT_TRUE(db.exec("DELETE FROM messages").has_value());
    }
    expected = 0;
    const std::int64_t now = *now_unix_seconds();
    {
      auto db = raw(dir / "spool.db");
      for (const auto& c : cases) {
        insert_row(db, c.what, now - c.age, c.ttl, c.delivered);
        expected += c.pending ? 1 : 0;
      }
    }
    const auto counted = pending_count(dir);
    // The clock was read as `now` before the inserts. If it still shows the same second after the
    // count, the count used that second too, and the ages in the table hold exactly.
    if (*now_unix_seconds() != now) continue;
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(*counted, expected);
    break;
  }
  // The statistics count every row, delivered and expired ones included.
  const auto stats = spool_stats(dir);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, std::ssize(cases));
}

TEST_F(Spool, BodyLengthCountsCharactersNotBytes) {
  const fs::path dir = home() / "alpha";
  ASSERT_TRUE(enqueue(dir, "s", "\xC3\xA9\xC3\xA9\xC3\xA9").has_value());   // three two-byte characters
  ASSERT_TRUE(enqueue(dir, "s", "\xF0\x9F\x98\x80 ok").has_value());        // one four-byte character + 3
  ASSERT_TRUE(enqueue(dir, "s", "").has_value());
  const auto stats = spool_stats(dir);
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(stats->count, 3);
  // 3 + 4 + 0 characters. Counted in bytes the same bodies would give 6 + 7 + 0 = 13.
  EXPECT_EQ(stats->body_length, 7);
}

TEST_F(Spool, OlderTableGainsTheNewColumnsOnce) {
  const fs::path dir = home() / "alpha";
  fs::create_directories(dir);
  {
    auto db = raw(dir / "spool.db");
    // This table lacks the delivered and deferred columns. Its row has created_at 0 but also ttl
    // 0, so it never expires.
    ASSERT_TRUE(db.exec("CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, from_id TEXT NOT NULL, "
                        "body TEXT NOT NULL, created_at INTEGER NOT NULL, ttl_seconds INTEGER NOT NULL DEFAULT 0);"
                        "INSERT INTO messages (from_id, body, created_at) VALUES ('old', 'kept', 0)")
                    .has_value());
  }
  const std::vector<std::string> current{"id", "from_id", "body", "created_at", "ttl_seconds", "delivered",
                                         "deferred"};
  // The count is the first call to open the old file, so the upgrade has to happen inside it. The
  // old row is then pending, since its new delivered column reads 0.
  EXPECT_EQ(pending_count(dir), 1);
  EXPECT_EQ(columns_of(dir), current);
  ASSERT_TRUE(open_spool(dir).has_value());  // the second open finds both columns and changes nothing
  EXPECT_EQ(columns_of(dir), current);
  ASSERT_TRUE(enqueue(dir, "new", "added").has_value());
  const auto rows = rows_of(dir);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].body, "kept");
  EXPECT_EQ(rows[0].delivered, 0);
  EXPECT_EQ(rows[0].deferred, 0);
  EXPECT_EQ(rows[1].body, "added");
}

TEST_F(Spool, OpenSetsTheSharedConventions) {
  auto db = open_spool(home() / "alpha");
  ASSERT_TRUE(db.has_value());
  // The busy timeout belongs to a connection and is not stored in the file, so it must be read
  // through the connection that open_spool returned.
  auto mode = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->step().value_or(false));
  EXPECT_EQ(mode->column_text(0), "wal");
  auto timeout = db->prepare("PRAGMA busy_timeout");
  ASSERT_TRUE(timeout && timeout->step().value_or(false));
  EXPECT_EQ(timeout->column_integer(0), 5000);
}

// Each of `senders` messages "message <i>" is in the spool exactly once.
void expect_each_stored_once(const fs::path& dir, int senders, int round) {
  std::map<std::string, int> seen;
  for (const Row& row : rows_of(dir)) ++seen[row.body];
  for (int i = 0; i < senders; ++i) {
    EXPECT_EQ(seen["message " + std::to_string(i)], 1) << "round " << round << " sender " << i;
  }
  // Looking up an absent body above adds it with count 0, so each expected body is a key by now.
  // Any larger size means that an unexpected body was stored.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(senders)) << "round " << round;
}

// Senders that meet on a spool nobody has opened yet, all at once: every
// message lands exactly once and no sender sees an error.
TEST_F(Spool, ConcurrentFirstEnqueuesLoseNothing) {
  constexpr int kSenders = 8;
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    // Each round needs a directory of its own, because the race to create the database happens
    // only at the first open.
    const fs::path dir = home() / ("perch-" + std::to_string(round));
    std::barrier start(kSenders);
    // Each thread writes only its own slot, so no lock is needed, and the slots are read after the
    // joins.
    std::vector<std::string> errors(kSenders);
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
      senders.emplace_back([&, i] {
        start.arrive_and_wait();
        if (auto stored = enqueue(dir, "sender", "message " + std::to_string(i)); !stored) {
          errors[i] = stored.error().message;
        }
      });
    }
    for (auto& t : senders) t.join();
    for (int i = 0; i < kSenders; ++i) EXPECT_EQ(errors[i], "") << "round " << round << " sender " << i;
    expect_each_stored_once(dir, kSenders, round);
  }
}

// The same with a process per sender, as separate senders really are: locks
// between processes are not those between connections of one process.
TEST_F(Spool, ConcurrentFirstEnqueuesFromSeveralProcessesLoseNothing) {
  constexpr int kSenders = 6;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    const fs::path dir = home() / ("perch-" + std::to_string(round));
    // A barrier of threads cannot span processes, so the children are all given one start time 100
    // ms ahead. system_clock is used because its epoch means the same in each process.
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() + std::chrono::milliseconds(100)).time_since_epoch());
    std::vector<test::ChildProcess> senders;
    for (int i = 0; i < kSenders; ++i) {
      senders.push_back(test::ChildProcess::start(
          VESK_TEST_SPOOL_SENDER, {dir.string(), "message " + std::to_string(i), std::to_string(start.count())}));
    }
    // Waiting for all children comes before reading the rows; a sender still running would look
    // like a lost message.
    for (int i = 0; i < kSenders; ++i) EXPECT_EQ(senders[i].wait(), 0) << "round " << round << " sender " << i;
    expect_each_stored_once(dir, kSenders, round);
  }
}

}  // namespace
}  // namespace vesk
