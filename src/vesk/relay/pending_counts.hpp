#pragma once
// The pending counts of the perches here, for the relay's presence scan,
// which looks at every perch several times a second. Opening a spool to
// count costs far more than looking at its files, so a spool found with
// nothing pending, its files untouched for a while, is counted again only
// once they change: a message arrives by a write to them, and where nothing
// is pending nothing can run out of time either. A spool with messages
// pending is counted every time (one of them may have run out of time).

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "common/spool/spool_files.hpp"

namespace vesk {

class PendingCounts {
 public:
  // How long a spool's files must have gone unwritten before a count of 0
  // is kept: well past the coarsest file times, so that any later write
  // shows as a change.
  static constexpr std::chrono::seconds kQuiet{3};

  // What pending_count_if_any says of the spool in `dir` (0, and nothing
  // created, when there is none; 0 on an error).
  std::uint64_t count(const std::filesystem::path& dir);
  // Forgets every spool not counted since the last call (perches gone).
  void forget_uncounted();

 private:
  using SpoolFiles = std::array<SpoolFileState, 2>;  // the database, the log
  struct Empty {
    SpoolFiles files;
    bool counted = true;
  };

  static std::optional<SpoolFiles> look_at(const std::filesystem::path& dir);
  static bool quiet(const SpoolFiles& files);

  std::map<std::filesystem::path, Empty> empty_;  // spools known to have nothing pending
};

}  // namespace vesk
