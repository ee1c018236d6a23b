#include "vesk/whoami/whoami.hpp"

#include "common/veskery/caller.hpp"
#include "common/veskery/liveness.hpp"

namespace vesk {

std::optional<WhoamiOutcome> whoami() {
  std::optional<std::string> id = caller_perch_id();
  if (!id) return std::nullopt;
  const bool live = perch_id_is_live(*id);
  return WhoamiOutcome{.vesk_id = std::move(*id), .is_live = live};
}

}  // namespace vesk
