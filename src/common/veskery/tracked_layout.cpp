#include "common/veskery/tracked_layout.hpp"

#include "common/veskery/home.hpp"

namespace vesk {

std::filesystem::path seed_dir() { return tracked_dir() / "seed"; }

}  // namespace vesk
