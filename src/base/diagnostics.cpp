#include "base/diagnostics.hpp"

#include <cstdio>

namespace vesk {

void report_diagnostic(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace vesk
