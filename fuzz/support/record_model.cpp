#include "support/record_model.hpp"

namespace vesk::fuzz {

std::optional<std::vector<const JsonValue*>> record_fields(const JsonValue& value,
                                                           std::initializer_list<std::string_view> names,
                                                           std::optional<std::size_t> array_min) {
  std::vector<const JsonValue*> fields;
  if (value.kind == JsonValue::Kind::Object) {
    for (const std::string_view name : names) {
      const std::vector<const JsonValue*> found = members_named(value, name);
      if (found.size() > 1) return std::nullopt;
      fields.push_back(found.empty() ? nullptr : found.front());
    }
    return fields;
  }
  if (value.kind != JsonValue::Kind::Array || !array_min) return std::nullopt;
  if (value.items.size() < *array_min || value.items.size() > names.size()) return std::nullopt;
  for (std::size_t k = 0; k < names.size(); ++k) fields.push_back(k < value.items.size() ? &value.items[k] : nullptr);
  return fields;
}

bool required_text(const JsonValue* v, std::string& out) {
  if (v == nullptr || v->kind != JsonValue::Kind::String) return false;
  out = v->text;
  return true;
}

bool nullable_text(const JsonValue* v, std::optional<std::string>& out) {
  if (v == nullptr || v->kind == JsonValue::Kind::Null) return true;
  if (v->kind != JsonValue::Kind::String) return false;
  out = v->text;
  return true;
}

bool nullable_u32(const JsonValue* v, std::optional<std::uint32_t>& out) {
  if (v == nullptr || v->kind == JsonValue::Kind::Null) return true;
  out = as_u32(*v);
  return out.has_value();
}

bool optional_u32(const JsonValue* v, std::uint32_t& out) {
  if (v == nullptr) return true;
  const std::optional<std::uint32_t> n = as_u32(*v);
  if (n) out = *n;
  return n.has_value();
}

bool project_history_entry(const JsonValue& value, ProjectHistoryEntry& out) {
  const auto f = record_fields(value, {"name", "branch", "first_seen", "last_seen"}, 4);
  return f && required_text((*f)[0], out.name) && required_text((*f)[1], out.branch) &&
         required_text((*f)[2], out.first_seen) && required_text((*f)[3], out.last_seen);
}

}  // namespace vesk::fuzz
