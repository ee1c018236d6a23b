// An agent client's configuration as `vesk connect` edits it. The first byte
// picks the format ('T' for TOML, anything else JSON), the rest is the file:
//  - JSON with comments: a text that reads takes vesk's member and reads
//    again with it last; taking it out gives back the very bytes.
//  - TOML: vesk's tables taken out leave TOML without them; appended (where
//    they read back as written) and taken out again, the same text comes back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "vesk/connect/json_text.hpp"
#include "vesk/connect/toml_tables.hpp"

namespace vesk::fuzz {
namespace {

constexpr std::string_view kEntry = R"({"command":"vesk","args":["mcp"],"env":{"VESK":"bob"}})";
constexpr std::string_view kTables = "[mcp_servers.vesk]\ncommand = \"vesk\"\n\n[mcp_servers.vesk.env]\nVESK = \"bob\"\n";

void check_json(std::string_view text) {
  auto doc = connect::JsonText::parse(std::string(text));
  if (!doc) return;
  const std::size_t members = doc->root().members.size();
  doc->add_member(doc->root(), "vesk", kEntry);
  FUZZ_CHECK(doc->root().members.size() == members + 1);
  FUZZ_CHECK(doc->root().members.back().key == "vesk");
  FUZZ_CHECK(connect::JsonText::parse(doc->text()).has_value());
  if (members == 0) return;
  doc->erase_member(doc->root(), members);
  FUZZ_CHECK(doc->text() == text);
}

void check_toml(std::string_view text) {
  const std::vector<std::string> path{"mcp_servers", "vesk"};
  auto without = connect::without_table(text, path);
  if (!without) return;
  auto again = connect::without_table(*without, path);
  FUZZ_CHECK(again.has_value() && *again == *without);
  // Appended only where the table reads back as written; taken out again, the same text comes back.
  auto appended = connect::with_tables_appended(*without, kTables, path);
  if (!appended) return;
  auto restored = connect::without_table(*appended, path);
  FUZZ_CHECK(restored.has_value());
  if (without->empty() || without->back() == '\n') FUZZ_CHECK(*restored == *without);
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] != 'T') vesk::fuzz::check_json(text);
  else vesk::fuzz::check_toml(text);
  return 0;
}
