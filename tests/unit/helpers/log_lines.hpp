#pragma once
// The output of `vesk log` as the tests read it.

#include <string>
#include <vector>

namespace vesk::test {

// The lines of `out`, without their terminators.
std::vector<std::string> lines_in(const std::string& out);

// The bodies of `lines`, each a JSON log record; a line that is not one fails the test.
std::vector<std::string> bodies_in(const std::vector<std::string>& lines);

}  // namespace vesk::test
