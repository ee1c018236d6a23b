#include "platform/child_process.hpp"

namespace vesk {

std::expected<ChildOutput, Error> run_child(const ChildSpec& request) {
  auto child = Child::start(request);
  if (!child) return std::unexpected(child.error());
  return child->collect();
}

}  // namespace vesk
