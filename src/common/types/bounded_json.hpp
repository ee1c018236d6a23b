#pragma once
// Parsing a JSON text from outside into the library's value tree, which
// costs memory and stack per level: a text nested deeper than `max_depth`
// containers (the outermost counting as one) is refused before it can grow
// one, as is a text that is not JSON.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk {

template <class Json>
std::optional<Json> parse_bounded_json(std::string_view text, std::size_t max_depth) {
  struct TooDeep {};
  const typename Json::parser_callback_t bounded = [max_depth](int depth, typename Json::parse_event_t, Json&) {
    if (depth >= static_cast<int>(max_depth)) throw TooDeep{};  // depth counts from 0
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), bounded, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  } catch (...) {  // TooDeep, or the library's own
    return std::nullopt;
  }
}

}  // namespace vesk
