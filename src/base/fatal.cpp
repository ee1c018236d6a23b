#include "base/fatal.hpp"

#include <cstdlib>

#include "base/diagnostics.hpp"

namespace vesk {

void fatal(std::string_view message) {
  report_diagnostic(message);
  std::exit(1);
}

}  // namespace vesk
