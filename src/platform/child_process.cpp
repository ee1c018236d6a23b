#include "platform/child_process.hpp"

namespace vesk {

std::expected<ChildOutput, Error> run_child(const ChildSpec& spec) {
  auto child = Child::start(spec);
  if (!child) return std::unexpected(child.error());
  return child->collect();
}

}  // namespace vesk
