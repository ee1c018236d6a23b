// The doctor's detail templates. The input is the template, then up to two
// NUL-separated key and value pairs. Every fill ends (the engine's time-out
// catches one that does not); a template that closes no brace, or a fill
// without values, comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "vesk/doctor/detail_template.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < 5) {
    const std::size_t nul = rest.find('\0');
    parts.push_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  parts.resize(5);
  const std::string_view text = parts[0];
  const std::string filled = fill_template(text, {{parts[1], parts[2]}, {parts[3], parts[4]}});
  if (text.find('}') == std::string_view::npos) FUZZ_CHECK(filled == text);
  FUZZ_CHECK(fill_template(text, {}) == text);
  return 0;
}
