#pragma once
// Fills the doctor's message templates, which name their values in braces
// ("dead pid {pid}"), so that each text reads in the code as users see it.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {

using TemplateValue = std::pair<std::string_view, std::string_view>;

// `text` with every "{key}" of `values` replaced by its value, in one pass:
// braces inside a value are copied as they are, and a brace that names no key
// stays in the text.
std::string fill_template(std::string_view text, std::initializer_list<TemplateValue> values);

}  // namespace vesk
