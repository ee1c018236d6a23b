#pragma once
// The record rules, restated on the independent JSON tree for the fuzz
// targets to compare the system's strict reader against: a record is an
// object of declared members (each at most once, others ignored) or, where
// allowed, an array of the members' values in declaration order.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types/info_json.hpp"
#include "support/json_model.hpp"

namespace vesk::fuzz {

// The declared members' values in declaration order (nullptr: left out), or
// nullopt when the record's form is invalid: not an object (nor an array
// where `array_min` allows one, with array_min to names.size() elements), or
// a declared member written twice.
std::optional<std::vector<const JsonValue*>> record_fields(const JsonValue& value,
                                                           std::initializer_list<std::string_view> names,
                                                           std::optional<std::size_t> array_min);

// Reading one member's value into a target; false makes the record invalid.
bool required_text(const JsonValue* v, std::string& out);
bool nullable_text(const JsonValue* v, std::optional<std::string>& out);  // absent or null: none
bool nullable_u32(const JsonValue* v, std::optional<std::uint32_t>& out);
bool optional_u32(const JsonValue* v, std::uint32_t& out);                 // absent: unchanged

// An array of records, each read by `entry`; absent: the empty list; null is invalid.
template <class T, class F>
bool list_of(const JsonValue* v, std::vector<T>& out, F entry) {
  if (v == nullptr) return true;
  if (v->kind != JsonValue::Kind::Array) return false;
  for (const JsonValue& item : v->items) {
    if (!entry(item, out.emplace_back())) return false;
  }
  return true;
}

bool project_history_entry(const JsonValue& value, ProjectHistoryEntry& out);

}  // namespace vesk::fuzz
