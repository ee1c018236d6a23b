// The web server's query strings: whatever is accepted, written again with
// every byte escaped, reads back as the same parameters; and a text without
// '%' is always accepted.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "vesk/web/web_request.hpp"

namespace {

std::string escaped(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto query = vesk::web::parse_query(text);
  if (text.find('%') == std::string_view::npos) FUZZ_CHECK(query.has_value());
  if (!query) return 0;
  std::string written;
  for (const auto& [name, value] : *query) {
    if (!written.empty()) written += '&';
    written += escaped(name) + "=" + escaped(value);
  }
  const auto again = vesk::web::parse_query(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *query);
  return 0;
}
