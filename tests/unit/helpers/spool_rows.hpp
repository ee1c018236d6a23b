#pragma once
// The messages a spool holds, read straight from its file, for tests that
// check what a sender stored.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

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

}  // namespace vesk::test
