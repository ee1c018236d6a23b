// The lenient pid reader against its model: the text is JSON (nested within
// the bound), its value an object, and the last "pid" member an integer from
// 0 to 4294967295; nothing else is looked at. The member name comes from the
// input's first byte, so that "parent_pid" is read as well.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/types/strict_json.hpp"
#include "support/check.hpp"
#include "support/json_model.hpp"

namespace vesk::fuzz {
namespace {

std::optional<std::uint32_t> model(std::string_view text, std::string_view name) {
  const auto root = parse_json(text, strict_json::kMaxDepth);
  if (!root || root->kind != JsonValue::Kind::Object) return std::nullopt;
  const std::vector<const JsonValue*> found = members_named(*root, name);
  if (found.empty()) return std::nullopt;
  return as_u32(*found.back());
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size == 0) return 0;
  const std::string_view name = data[0] & 1 ? "parent_pid" : "pid";
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  FUZZ_CHECK(strict_json::lenient_u32_member(text, name) == fuzz::model(text, name));
  return 0;
}
