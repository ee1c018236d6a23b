#include "vesk/doctor/detail_template.hpp"

namespace vesk {

std::string fill_template(std::string_view text, std::initializer_list<TemplateValue> values) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    out.append(text.substr(0, open));
    if (open == std::string_view::npos) break;
    text.remove_prefix(open);
    const std::size_t close = text.find('}');
    if (close == std::string_view::npos) {  // an unclosed brace names nothing
      out.append(text);
      break;
    }
    const std::string_view key = text.substr(1, close - 1);
    const TemplateValue* match = nullptr;
    for (const TemplateValue& value : values) {
      if (value.first == key) match = &value;
    }
    if (match == nullptr) {
      out.push_back('{');
      text.remove_prefix(1);
      continue;
    }
    out.append(match->second);
    text.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace vesk
