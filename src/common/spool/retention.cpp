#include "common/spool/retention.hpp"

#include <optional>
#include <string>

#include "base/text/text.hpp"
#include "common/types/strict_json.hpp"
#include "common/veskery/home.hpp"

namespace vesk {

std::chrono::seconds delivered_retention() {
  std::uint32_t days = kDefaultRetentionDays;
  if (const std::optional<std::string> text = read_utf8_file(settings_file())) {
    const strict_json::Shape shape{
        .members = {strict_json::u32("retention_days", days, strict_json::Presence::Optional)}};
    if (!strict_json::read_record(*text, shape) || days == 0) days = kDefaultRetentionDays;
  }
  return std::chrono::days{days};
}

}  // namespace vesk
