#pragma once
// A `vesk` process that runs on beside the test (a perch host, a waiting
// reader), its standard output and error on files of its own, read line by
// line as they come.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/child.hpp"

namespace vesk::test {

// The lines of a file, without their terminators (a Windows program writes CR LF).
std::vector<std::string> lines_of(const std::filesystem::path& file);

struct VeskChild {
  ChildProcess process;
  std::filesystem::path out, err;

  // Starts `vesk args...` with its streams in files under `io` (created).
  static VeskChild start(const std::filesystem::path& io, const std::vector<std::string>& args);

  // The first `n` lines of output (lines_of), once they are there (at most 30 s).
  std::vector<std::string> lines(std::size_t n) const;
  // The first line parsed, which a host prints when it is ready; null when none came.
  nlohmann::json readiness() const;
  std::string errors() const;
};

}  // namespace vesk::test
