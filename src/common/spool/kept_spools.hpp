#pragma once
// Connections to spools kept open between uses, for a writer that runs for
// long and stores often (the relay): opening a spool costs more than the
// commit it is opened for. Each is checked before use to still be the file
// at its path, and closed once unused for a while.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"

namespace vesk {

class KeptSpools {
 public:
  // How long a connection stays open unused: long enough to carry a burst
  // or a conversation, short enough not to keep a stopped perch's files
  // from being removed where open files cannot be.
  static constexpr std::chrono::seconds kIdleClose{2};

  // The connection to the spool of `dir`: the kept one, or a new one (the
  // spool created when missing) when none is kept or the kept one's file
  // was removed or replaced since. Valid until the next call. Errors: the
  // spool's.
  std::expected<sqlite::Connection*, Error> get(const std::filesystem::path& dir);
  // Closes the connection of `dir`, so that the next get opens afresh
  // (after a failure through it, say).
  void drop(const std::filesystem::path& dir);
  // Closes every connection unused for kIdleClose.
  void close_idle();

 private:
  struct Kept {
    sqlite::Connection db;
    std::chrono::steady_clock::time_point used;
  };
  std::map<std::filesystem::path, Kept> kept_;
};

}  // namespace vesk
