#pragma once
// The messages a spool holds, read straight from its file, for tests that
// check what a sender stored; rows written straight into it, for tests of
// readers.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/sqlite/sqlite.hpp"

namespace vesk::test {

struct Message {
  std::string from, body;
  bool operator==(const Message&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Message& m) {
    return out << '{' << m.from << ", " << m.body << '}';
  }
};

// Every message in `dir`/spool.db, oldest first; none when there is no spool
// (which this does not create).
std::vector<Message> spooled(const std::filesystem::path& dir);

// Inserts a message from `from` with exactly these values.
void insert_row(sqlite::Connection& db, std::string_view body, std::int64_t created_at, std::int64_t ttl,
                std::int64_t delivered = 0, std::string_view from = "s");

}  // namespace vesk::test
