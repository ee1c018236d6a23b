/*
 * Pins what the SQLite wrapper promises: column reads that do not convert, statements kept by
 * their connection, errors sorted into kinds, and the differences between its ways of opening a
 * file. The tests use real files in a temporary home and, where locking matters, two connections
 * to the same file. Several results depend on when a connection closes, so inner scopes end it
 * before the file system is examined.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/sqlite/sqlite.hpp"
#include "helpers/temp_home.hpp"
#include "platform/links.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

using Sqlite = test::TempHome;

TEST_F(Sqlite, TypedReadsAnswerOnlyForTheirType) {
  auto db = sqlite::Connection::open_or_create(home() / "t.db");
  ASSERT_TRUE(db.has_value());
  // The columns cover each SQLite storage class, plus a text that looks like a number. SQLite's
  // own column functions would convert between them; here a read of the wrong type gives nullopt.
  auto query = db->prepare("SELECT ?1, ?2, NULL, 1.5, X'41', '42'");
  ASSERT_TRUE(query.has_value());
  // The number does not fit in 32 bits and the text has a NUL inside, so a narrower integer or a
  // read that stops at the NUL would show.
  ASSERT_TRUE(query->bind(1, std::int64_t{-9'000'000'000}) && query->bind(2, std::string_view("t\0x", 3)));
  ASSERT_EQ(query->step(), true);
  EXPECT_EQ(query->column_integer(0), -9'000'000'000);
  EXPECT_EQ(query->column_text(0), std::nullopt);
  EXPECT_EQ(query->column_text(1), std::string("t\0x", 3));
  EXPECT_EQ(query->column_integer(1), std::nullopt);
  EXPECT_TRUE(query->column_is_null(2));
  EXPECT_FALSE(query->column_is_null(1));
  EXPECT_EQ(query->column_integer(2), std::nullopt);
  EXPECT_EQ(query->column_text(2), std::nullopt);
  EXPECT_EQ(query->column_integer(3), std::nullopt);
  EXPECT_EQ(query->column_text(4), std::nullopt);
  EXPECT_EQ(query->column_integer(5), std::nullopt);  // no conversion of text to a number
  EXPECT_EQ(query->step(), false);
}

// A kept statement is prepared once, comes back reset with its bindings,
// follows its connection when moved, and is gone before the database closes:
// the last connection's close still checkpoints and removes the log.
TEST_F(Sqlite, KeptStatementsLiveAndDieWithTheirConnection) {
  const fs::path file = home() / "t.db";
  auto opened = sqlite::open_shared(file, "CREATE TABLE IF NOT EXISTS t (a)");
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->exec("INSERT INTO t VALUES (1), (2)"));
  auto first = opened->kept("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE((*first)->bind(1, std::int64_t{1}));
  ASSERT_EQ((*first)->step(), true);  // left in the middle of its rows

  sqlite::Connection db = std::move(*opened);
  auto again = db.kept("SELECT a FROM t WHERE a >= ?1 ORDER BY a");
  ASSERT_TRUE(again.has_value());
  // The pointer is unchanged although the connection was moved, so a kept statement stays where it
  // is while its connection changes hands.
  EXPECT_EQ(*again, *first);
  ASSERT_EQ((*again)->step(), true);
  EXPECT_EQ((*again)->column_integer(0), 1);  // from the start, ?1 still bound
  EXPECT_FALSE(db.kept("SELEC 1").has_value());

  // Appending with += gives "t.db-wal"; the / operator would put a separator in between. Seeing
  // the log here makes its absence below meaningful.
  ASSERT_TRUE(fs::exists(fs::path(file) += "-wal"));
  { sqlite::Connection closing = std::move(db); }
  // The kept statement was again left in the middle of its rows. Were it not finalised first, the
  // database would stay open and the log would remain.
  EXPECT_FALSE(fs::exists(fs::path(file) += "-wal"));
}

// A database is reached through a linked directory above it, never through
// a link at its own name.
TEST_F(Sqlite, ALinkedDirectoryIsFollowedALinkedFileIsNot) {
  fs::create_directories(home() / "real");
  if (!test::make_link(home() / "real", home() / "via", true)) GTEST_SKIP() << "symbolic links cannot be made here";
  if (!is_link(home() / "via")) GTEST_SKIP() << "links made here are not seen as links (Wine)";
  auto db = sqlite::open_shared(home() / "via" / "t.db", "CREATE TABLE IF NOT EXISTS t (a)");
  ASSERT_TRUE(db.has_value()) << db.error().message;
  ASSERT_TRUE(db->exec("INSERT INTO t VALUES (7)"));
  // Reading the row through the real directory proves that both paths reached one file.
  auto again = sqlite::Connection::open_existing(home() / "real" / "t.db");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->integer_of("SELECT a FROM t"), 7);

  if (!test::make_link(home() / "real" / "t.db", home() / "real" / "linked.db", false)) return;
  // The second path combines both rules: the linked directory is followed, and the link at the end
  // is still refused.
  for (const fs::path& linked : {home() / "real" / "linked.db", home() / "via" / "linked.db"}) {
    const auto refused = sqlite::Connection::open_existing(linked);
    ASSERT_FALSE(refused.has_value()) << linked;
    EXPECT_EQ(refused.error().kind, ErrorKind::Refused) << linked;
  }
}

TEST_F(Sqlite, ErrorsCarrySqliteCodeAndMessage) {
  auto db = sqlite::Connection::open_or_create(home() / "t.db");
  ASSERT_TRUE(db.has_value());
  const auto syntax = db->exec("CREATE TABLE t (a); SELEC 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().code, 1);  // SQLITE_ERROR
  EXPECT_NE(syntax.error().message.find("syntax error"), std::string::npos) << syntax.error().message;
  // The batch ran up to the failing statement.
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES (1)").has_value());

  const auto constraint = db->exec("CREATE TABLE u (a NOT NULL); INSERT INTO u VALUES (NULL)");
  ASSERT_FALSE(constraint.has_value());
  EXPECT_EQ(constraint.error().code, 19);  // SQLITE_CONSTRAINT
  // A syntax error and a broken constraint are both of the refused kind; the codes 1 and 19 tell
  // them apart.
  for (const Error& error : {syntax.error(), constraint.error()}) {
    EXPECT_EQ(error.domain, ErrorDomain::Sqlite);
    EXPECT_TRUE(error.is_refused()) << error.message;
  }
}

TEST_F(Sqlite, ErrorKindsTellBusyMissingTableAndNoDatabaseApart) {
  // SQLite locks work between connections, so two of them on one file can conflict even within a
  // single thread.
  auto holder = sqlite::Connection::open_or_create(home() / "t.db");
  auto other = sqlite::Connection::open_or_create(home() / "t.db");
  ASSERT_TRUE(holder && other);
  other->set_busy_timeout(std::chrono::milliseconds{0});  // fails at once
  // BEGIN IMMEDIATE takes the write lock and the transaction is left open, so the other
  // connection's insert finds the database busy.
  ASSERT_TRUE(holder->exec("CREATE TABLE t (a); BEGIN IMMEDIATE; INSERT INTO t VALUES (1)").has_value());
  const auto locked = other->exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(locked.has_value());
  EXPECT_TRUE(locked.error().is_busy()) << locked.error().message;
  EXPECT_FALSE(sqlite::is_missing_table(locked.error()));

  // The open write transaction does not stop others from reading the schema, so this fails for the
  // missing table and not as busy.
  const auto no_table = other->prepare("SELECT a FROM missing");
  ASSERT_FALSE(no_table.has_value());
  EXPECT_TRUE(sqlite::is_missing_table(no_table.error())) << no_table.error().message;
  EXPECT_FALSE(no_table.error().is_busy());

  test::write_file(home() / "text.db", std::string(4096, 'x'));
  auto not_db = sqlite::Connection::open_existing(home() / "text.db");
  ASSERT_TRUE(not_db.has_value());  // SQLite reads the file only at the first statement
  const auto unreadable = not_db->prepare("SELECT a FROM t");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().is_invalid_data()) << unreadable.error().message;
  EXPECT_FALSE(sqlite::is_missing_table(unreadable.error()));
  // Code 1 and the refused kind are not enough to count as a missing table.
  EXPECT_FALSE(sqlite::is_missing_table(Error("plain SQL error", ErrorKind::Refused, ErrorDomain::None, 1)));
}

TEST_F(Sqlite, OpenExistingNeverCreates) {
  const auto missing = sqlite::Connection::open_existing(home() / "none.db");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().code, 0);
  // A failed open must not leave an empty file behind, as later opens would find a database there.
  EXPECT_FALSE(fs::exists(home() / "none.db"));
  ASSERT_TRUE(sqlite::Connection::open_or_create(home() / "made.db").has_value());
  EXPECT_TRUE(sqlite::Connection::open_existing(home() / "made.db").has_value());
}

TEST_F(Sqlite, RelativeNameThatLooksLikeAUriIsAPlainFile) {
#ifdef _WIN32
  GTEST_SKIP() << "':' and '?' cannot stand in a Windows file name";
#endif
  const fs::path saved = fs::current_path();
  fs::current_path(home());
  {
    // SQLite can read a name starting with "file:" as a URI, and mode=memory would then keep the
    // database in memory and write no file. The name must be relative, because an absolute path
    // would not start with "file:".
    auto db = sqlite::Connection::open_or_create("file:named.db?mode=memory");
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("CREATE TABLE t (a)").has_value());
  }
  fs::current_path(saved);
  EXPECT_TRUE(fs::is_regular_file(home() / "file:named.db?mode=memory"));
}

// Another connection holds the database exclusively while the shared open
// starts; the open waits for it rather than failing.
TEST_F(Sqlite, SharedOpenWaitsForALockedDatabase) {
  const fs::path file = home() / "shared.db";
  auto holder = sqlite::Connection::open_or_create(file);
  ASSERT_TRUE(holder.has_value());
  ASSERT_TRUE(holder->exec("BEGIN EXCLUSIVE; CREATE TABLE other (a)").has_value());
  // The open needs a thread of its own, since this thread has to release the lock it waits for.
  // Without std::launch::async the call might be deferred until get().
  auto opened = std::async(std::launch::async, [&] { return sqlite::open_shared(file, "CREATE TABLE IF NOT EXISTS t (a)"); });
  // A timeout means the open is still waiting after 300 ms; an open that failed at once would be
  // ready by now.
  EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(holder->exec("COMMIT").has_value());
  auto db = opened.get();
  ASSERT_TRUE(db.has_value()) << db.error().message;
  // Inserting into both tables shows that the setup SQL ran after the wait and that the holder's
  // table was committed.
  EXPECT_TRUE(db->exec("INSERT INTO t VALUES (1); INSERT INTO other VALUES (2)").has_value());
}

}  // namespace
}  // namespace vesk
