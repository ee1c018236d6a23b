#include "helpers/spool_rows.hpp"

#include <gtest/gtest.h>

namespace vesk::test {

std::vector<Message> spooled(const std::filesystem::path& dir) {
  std::vector<Message> messages;
  std::error_code ec;
  if (!std::filesystem::exists(dir / "spool.db", ec)) return messages;
  auto db = sqlite::Connection::open_existing(dir / "spool.db");
  EXPECT_TRUE(db.has_value());
  if (!db) return messages;
  auto query = db->prepare("SELECT from_id, body FROM messages ORDER BY id");
  EXPECT_TRUE(query.has_value());
  while (query && query->step().value_or(false)) {
    messages.push_back({query->column_text(0).value_or("?"), query->column_text(1).value_or("?")});
  }
  return messages;
}

void insert_row(sqlite::Connection& db, std::string_view body, std::int64_t created_at, std::int64_t ttl,
                std::int64_t delivered, std::string_view from) {
  auto insert = db.prepare(
      "INSERT INTO messages (from_id, body, created_at, ttl_seconds, delivered) VALUES (?5, ?1, ?2, ?3, ?4)");
  ASSERT_TRUE(insert.has_value());
  ASSERT_TRUE(insert->bind(1, body) && insert->bind(2, created_at) && insert->bind(3, ttl) &&
              insert->bind(4, delivered) && insert->bind(5, from));
  ASSERT_TRUE(insert->run().has_value());
}

}  // namespace vesk::test
