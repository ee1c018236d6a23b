#include "common/veskery/standing_layout.hpp"

#include "common/veskery/names.hpp"

namespace vesk {

std::array<std::string, 5> standing_layout() {
  return {std::string(names::kVeskery), std::string(names::kPsyches) + "/" + std::string(names::kTracked),
          std::string(names::kPulses), std::string(names::kStatus), std::string(names::kLogsLatest)};
}

}  // namespace vesk
