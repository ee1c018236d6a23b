#pragma once
// The error value that fallible operations return inside std::expected.

#include <string>
#include <utility>

namespace vesk {

struct Error {
  std::string message;
  int code = 0;  // the library's own code where one exists (SQLite's result code), else 0

  Error() = default;
  explicit Error(std::string msg, int c = 0) : message(std::move(msg)), code(c) {}
};

}  // namespace vesk
