#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "common/sqlite/sqlite.hpp"
#include "common/veskery/home.hpp"
#include "helpers/child.hpp"
#include "helpers/check_entries.hpp"
#include "helpers/listener.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/doctor/checks.hpp"

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace vesk {
namespace {

class RegistryCheck : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    file_ = veskery_dir() / ".registry";
  }

  sqlite::Connection db() {
    auto db = sqlite::Connection::open_or_create(file_);
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }

  // A registry as agents keep it, but without column constraints, so that rows
  // of any shape can be written.
  void make_registry() {
    ASSERT_TRUE(db().exec("CREATE TABLE agents (id, address, pid, started)").has_value());
  }

  // Adds a row whose values are given as SQL literals.
  void add(const std::string& id_sql, const std::string& address_sql, const std::string& pid_sql) {
    auto ran = db().exec("INSERT INTO agents VALUES (" + id_sql + ", " + address_sql + ", " + pid_sql + ", 'now')");
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
  }
  void add(const std::string& id, const std::string& address, std::uint32_t pid) {
    add("'" + id + "'", "'" + address + "'", std::to_string(pid));
  }

  std::set<std::string> ids() {
    auto connection = db();
    auto query = connection.prepare("SELECT id FROM agents");
    std::set<std::string> found;
    while (query && query->step().value_or(false)) found.insert(query->column_text(0).value_or("<not text>"));
    return found;
  }

  std::int64_t row_count() {
    auto connection = db();
    auto query = connection.prepare("SELECT COUNT(*) FROM agents");
    return query && query->step().value_or(false) ? query->column_integer(0).value_or(-1) : -1;
  }

  fs::path file_;
};

TEST_F(RegistryCheck, NoRegistryPassesAndCreatesNone) {
  for (const bool fix : {false, true}) {
    EXPECT_EQ(test::describe(check_registry(fix)),
              "pass | registry | no registry database (normal if never used TCP)");
  }
  EXPECT_THAT(test::snapshot(veskery_dir()), IsEmpty());
}

TEST_F(RegistryCheck, ADatabaseWithoutAgentsTablePassesAndGainsNoTable) {
  ASSERT_TRUE(db().exec("CREATE TABLE other (x)").has_value());
  EXPECT_EQ(test::describe(check_registry(true)), "pass | registry | empty registry (no agents table)");
  auto connection = db();
  auto query = connection.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'agents'");
  ASSERT_TRUE(query && query->step().value_or(false));
  EXPECT_EQ(query->column_integer(0), 0);
}

TEST_F(RegistryCheck, ARegistryThatCannotBeOpenedFails) {
  // SQLite reads the file only at the first statement: a file that is no
  // database is as unopenable as a directory.
  test::write_file(file_, std::string(4096, 'g'));
  EXPECT_EQ(test::describe(check_registry(false)), "fail | registry | cannot open registry: file is not a database");
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_THAT(test::describe(check_registry(false)), StartsWith("fail | registry | cannot open registry: "));
}

// A writer holds the registry while the check starts: the check waits for it
// as every other reader does, rather than failing at once.
TEST_F(RegistryCheck, ARegistryLockedForAMomentIsWaitedFor) {
  make_registry();
  auto holder = db();
  ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE; INSERT INTO agents VALUES ('gone', '127.0.0.1:1', 0, 'now')").has_value());
  auto checked = std::async(std::launch::async, [] { return check_registry(false); });
  EXPECT_EQ(checked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(holder.exec("ROLLBACK").has_value());
  EXPECT_EQ(test::describe(checked.get()), "pass | registry | no entries");
}

TEST_F(RegistryCheck, RowsOfTheWrongShapeAreSkipped) {
  make_registry();
  EXPECT_EQ(test::describe(check_registry(false)), "pass | registry | no entries");
  add("'null-pid'", "'127.0.0.1:1'", "NULL");
  add("'negative'", "'127.0.0.1:1'", "-1");
  add("'too-big'", "'127.0.0.1:1'", "4294967296");
  add("'text-pid'", "'127.0.0.1:1'", "'12'");
  add("'real-pid'", "'127.0.0.1:1'", "1.5");
  add("NULL", "'127.0.0.1:1'", "1");
  add("7", "'127.0.0.1:1'", "1");
  add("'null-address'", "NULL", "1");
  add("'number-address'", "80", "1");
  EXPECT_EQ(test::describe(check_registry(true)), "pass | registry | no entries");
  EXPECT_EQ(row_count(), 9);
}

TEST_F(RegistryCheck, AgentsThatRunAndAcceptConnectionsAreHealthy) {
  make_registry();
  auto agent = test::ChildProcess::sleeper();
  auto other = test::ChildProcess::sleeper();
  test::Listener v4;
  test::Listener v6(true);
  add("alpha", to_text(v4.address()), agent.pid());
  add("bravo", to_text(v6.address()), other.pid());
  add("'skipped'", "'127.0.0.1:1'", "-5");
  EXPECT_EQ(test::describe(check_registry(true)), "pass | registry | 2 entries, all healthy");
  EXPECT_EQ(row_count(), 3);
}

TEST_F(RegistryCheck, StaleRowsAreReportedAndOnlyDeadOnesPrunedUnderFix) {
  make_registry();
  auto agent = test::ChildProcess::sleeper();
  auto deaf = test::ChildProcess::sleeper();
  test::Listener healthy_port;
  test::Listener dead_port;
  test::Listener named_port;
  add("healthy", to_text(healthy_port.address()), agent.pid());
  add("dead", to_text(dead_port.address()), test::dead_pid());  // accepts, but the process is gone
  add("deaf", to_text(test::closed_port_address()), deaf.pid());
  // Host names are not addresses: probed at 127.0.0.1:0, although a listener waits on that port.
  add("named", "localhost:" + std::to_string(named_port.address().port), deaf.pid());
  add("'skipped'", "'127.0.0.1:1'", "NULL");

  EXPECT_EQ(test::describe(check_registry(false)), "warn | registry | 1 alive, 3 stale");
  EXPECT_EQ(ids(), (std::set<std::string>{"healthy", "dead", "deaf", "named", "skipped"}));

  EXPECT_EQ(test::describe(check_registry(true)), "warn | registry | 1 alive, 3 stale -- cleaned");
  EXPECT_EQ(ids(), (std::set<std::string>{"healthy", "deaf", "named", "skipped"}));

  // Running agents that do not listen keep their rows.
  EXPECT_EQ(test::describe(check_registry(true)), "warn | registry | 1 alive, 2 stale -- cleaned");
  EXPECT_EQ(ids(), (std::set<std::string>{"healthy", "deaf", "named", "skipped"}));
}

TEST_F(RegistryCheck, APruneThatFailsIsNotReportedAsCleaned) {
  make_registry();
  add("dead", "127.0.0.1:1", test::dead_pid());
  ASSERT_TRUE(db().exec("CREATE TRIGGER keep BEFORE DELETE ON agents BEGIN SELECT RAISE(ABORT, 'kept'); END")
                  .has_value());
  EXPECT_EQ(test::describe(check_registry(true)), "warn | registry | 0 alive, 1 stale");
  EXPECT_EQ(ids(), std::set<std::string>{"dead"});
}

}  // namespace
}  // namespace vesk
