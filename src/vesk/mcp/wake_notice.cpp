#include "vesk/mcp/wake_notice.hpp"

#include <string>
#include <string_view>

#include "base/text/text.hpp"
#include "vesk/hook/hook_text.hpp"

namespace vesk::mcp {
namespace {

constexpr std::size_t kShownBytes = 80;

// `text` on one line and short: control characters become blanks, and what
// is cut ends in an ellipsis.
std::string shown(std::string_view text) {
  const std::size_t end = text.find('\n');
  const std::string line = lossy_utf8(text.substr(0, end));
  std::string kept(utf8_prefix(line, kShownBytes));
  for (char& c : kept) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (kept.size() < line.size() || end != std::string_view::npos) kept += "\u2026";
  return kept;
}

}  // namespace

// The client shows the notice inside an element of its own, the meta as its
// attributes: what a sender wrote is escaped as the hook's frames escape it,
// so that it can neither end that element nor pose as another.
Json wake_notice(const InboxMessage& newest, std::int64_t waiting) {
  const std::string from = newest.from.empty() ? "(no sender)" : hook::escape_for_frame(shown(newest.from), true);
  std::string content = "New message from " + from + ": \"" + hook::escape_for_frame(shown(newest.body), true) + "\". ";
  content += waiting == 1 ? "1 message waits" : std::to_string(waiting) + " messages wait";
  content += " for you: the inbox tool takes them.";
  Json meta = Json::object();
  meta["from"] = from;
  meta["waiting"] = std::to_string(waiting);
  return Json{{"content", std::move(content)}, {"meta", std::move(meta)}};
}

}  // namespace vesk::mcp
