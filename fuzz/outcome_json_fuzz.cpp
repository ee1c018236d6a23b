// The outcome records' JSON writer: whatever bytes a text member holds, the
// output is one JSON value that reads back with that member holding the text
// after U+FFFD replacement. The input is split at NULs into the members.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcomes/outcomes.hpp"
#include "base/text/text.hpp"
#include "support/check.hpp"
#include "support/json_model.hpp"

namespace vesk::fuzz {
namespace {

// The written JSON read back by the independent reader: the value of the
// member `name` of an object nested along `path` (member names or indexes).
const JsonValue* at(const JsonValue& root, std::initializer_list<std::string_view> path) {
  const JsonValue* v = &root;
  for (const std::string_view step : path) {
    if (v->kind == JsonValue::Kind::Array) {
      const std::size_t k = static_cast<std::size_t>(std::stoul(std::string(step)));
      if (k >= v->items.size()) return nullptr;
      v = &v->items[k];
      continue;
    }
    const std::vector<const JsonValue*> found = members_named(*v, step);
    if (found.size() != 1) return nullptr;
    v = found.front();
  }
  return v;
}

void holds(const std::expected<std::string, Error>& written, std::initializer_list<std::string_view> path,
           std::string_view original) {
  FUZZ_CHECK(written.has_value());
  FUZZ_CHECK(written->find('\n') == std::string::npos);  // one line
  const std::optional<JsonValue> root = parse_json(*written, 16);
  FUZZ_CHECK(root.has_value());
  const JsonValue* member = at(*root, path);
  FUZZ_CHECK(member != nullptr && member->kind == JsonValue::Kind::String);
  FUZZ_CHECK(member->text == lossy_utf8(original));
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using fuzz::holds;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() < 3) {
    const std::size_t nul = rest.find('\0');
    parts.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  parts.resize(3);

  holds(to_json(SendOutcome{.target = parts[0]}), {"target"}, parts[0]);
  holds(to_json(RingOutcome{.target = parts[0], .reply = parts[1]}), {"reply"}, parts[1]);
  const DoctorCheck check{.name = parts[0], .status = parts[1], .detail = parts[2]};
  const DoctorOutcome doctor{.checks = {check, check}};
  holds(to_json(doctor), {"checks", "1", "name"}, parts[0]);
  holds(to_json(doctor), {"checks", "0", "detail"}, parts[2]);
  holds(to_json(StopOutcome{.stopped = {parts[2], parts[1]}}), {"stopped", "1"}, parts[1]);
  holds(to_json(ListOutcome{.online = {}, .offline = {PerchInfo{.id = parts[1], .state = parts[2]}}}), {"offline", "0", "state"},
        parts[2]);
  return 0;
}
