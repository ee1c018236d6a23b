#include "helpers/spool_rows.hpp"

#include <gtest/gtest.h>

#include "common/sqlite/sqlite.hpp"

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

}  // namespace vesk::test
