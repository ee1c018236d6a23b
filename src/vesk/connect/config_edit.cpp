#include "vesk/connect/config_edit.hpp"

#include <nlohmann/json.hpp>

#include "common/types/json_dump.hpp"
#include "vesk/connect/byte_order_mark.hpp"
#include "vesk/connect/json_text.hpp"
#include "vesk/connect/key_path.hpp"
#include "vesk/connect/toml_tables.hpp"

namespace vesk::connect {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kServerName = "vesk";

Error not_a(const std::vector<std::string>& path, std::size_t count, bool object) {
  return Error("\"" + dotted(path, count) + "\" is not " + (object ? "an object" : "an array"), ErrorKind::InvalidData);
}

// The container at `path` (keys of nested objects), of the kind the last
// step must be; nullptr when a step is missing.
std::expected<const JsonNode*, Error> locate(const JsonText& doc, const std::vector<std::string>& path,
                                             bool last_is_object = true) {
  const JsonNode* node = &doc.root();
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto next = find_member(*node, path[i]);
    if (!next) return std::unexpected(next.error());
    if (!*next) return nullptr;
    node = *next;
    const bool object = i + 1 < path.size() || last_is_object;
    if (object ? !node->is_object() : !node->is_array()) return std::unexpected(not_a(path, i + 1, object));
  }
  return node;
}

// Puts `value` as member `key` of the object at `path` (or, without a key, as
// the last element of the array there), making what is missing on the way.
std::expected<void, Error> put(JsonText& doc, const std::vector<std::string>& path, const std::optional<std::string>& key,
                               const Json& value) {
  const JsonNode* node = &doc.root();
  std::size_t depth = 0;
  for (; depth < path.size(); ++depth) {
    auto next = find_member(*node, path[depth]);
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    node = *next;
    const bool object = depth + 1 < path.size() || key;
    if (object ? !node->is_object() : !node->is_array()) return std::unexpected(not_a(path, depth + 1, object));
  }
  if (depth < path.size()) {
    Json inner = key ? Json{{*key, value}} : Json::array({value});
    for (std::size_t j = path.size() - 1; j > depth; --j) inner = Json{{path[j], std::move(inner)}};
    doc.add_member(*node, path[depth], compact_json(inner));
  } else if (key) {
    doc.add_member(*node, *key, compact_json(value));
  } else {
    doc.add_element(*node, compact_json(value));
  }
  return {};
}

// Takes out the member `key` of the object at `path` when it is there.
std::expected<bool, Error> erase(JsonText& doc, const std::vector<std::string>& path, std::string_view key) {
  auto node = locate(doc, path);
  if (!node) return std::unexpected(node.error());
  if (!*node) return false;
  for (std::size_t i = (*node)->members.size(); i-- > 0;) {
    if ((*node)->members[i].key == key) {
      doc.erase_member(**node, i);
      return true;
    }
  }
  return false;
}

bool is_empty_container(const JsonNode& node) {
  return (node.is_object() && node.members.empty()) || (node.is_array() && node.elements.empty());
}

// Takes out the containers on `path` that are left empty, deepest first.
std::expected<void, Error> prune(JsonText& doc, std::vector<std::string> path) {
  while (!path.empty()) {
    const std::string key = path.back();
    path.pop_back();
    auto parent = locate(doc, path);
    if (!parent) return std::unexpected(parent.error());
    if (!*parent) return {};
    auto child = find_member(**parent, key);
    if (!child) return std::unexpected(child.error());
    if (!*child || !is_empty_container(**child)) return {};
    if (auto erased = erase(doc, path, key); !erased) return std::unexpected(erased.error());
  }
  return {};
}

bool is_vesk_handler(const JsonNode& handler) {
  if (!handler.is_object()) return false;
  for (const JsonNode::Member& member : handler.members) {
    if (member.key == "command" && member.value.kind == JsonNode::Kind::String) {
      return is_vesk_hook_command(member.value.text);
    }
  }
  return false;
}

Json hook_entry(const HookEntries& hooks) {
  switch (hooks.layout) {
    case HookLayout::Grouped:
      return Json{{"hooks", Json::array({Json{{"type", "command"}, {"command", hooks.command}}})}};
    case HookLayout::Flat: return Json{{"type", "command"}, {"command", hooks.command}};
    case HookLayout::Versioned: return Json{{"command", hooks.command}};
  }
  return Json::object();
}

Json server_entry(const ConfigFile& file, const ServerEnvironment& environment) {
  Json entry = Json::object();
  if (file.typed_server) entry["type"] = "stdio";
  entry["command"] = "vesk";
  entry["args"] = Json::array({"mcp"});
  Json env = Json::object();
  for (const auto& [name, value] : environment.variables) env[name] = value;
  entry["env"] = std::move(env);
  return entry;
}

// Takes vesk's handlers out of one event's list, and the groups they leave empty.
std::expected<bool, Error> remove_event_handlers(JsonText& doc, const std::vector<std::string>& event_path,
                                                 HookLayout layout) {
  bool removed = false;
  auto list = locate(doc, event_path, false);
  if (!list) return std::unexpected(list.error());
  if (!*list) return false;
  for (std::size_t i = (*list)->elements.size(); i-- > 0;) {
    list = locate(doc, event_path, false);
    const JsonNode& element = (*list)->elements[i];
    if (layout != HookLayout::Grouped) {
      if (is_vesk_handler(element)) {
        doc.erase_element(**list, i);
        removed = true;
      }
      continue;
    }
    if (!element.is_object()) continue;
    auto handlers = find_member(element, "hooks");
    if (!handlers) return std::unexpected(handlers.error());
    if (!*handlers || !(*handlers)->is_array()) continue;
    bool from_group = false;
    for (std::size_t j = (*handlers)->elements.size(); j-- > 0;) {
      list = locate(doc, event_path, false);
      const JsonNode* group_handlers = *find_member((*list)->elements[i], "hooks");
      if (!is_vesk_handler(group_handlers->elements[j])) continue;
      doc.erase_element(*group_handlers, j);
      from_group = removed = true;
    }
    list = locate(doc, event_path, false);
    if (from_group && (*find_member((*list)->elements[i], "hooks"))->elements.empty()) doc.erase_element(**list, i);
  }
  return removed;
}

std::expected<bool, Error> remove_json_entries(JsonText& doc, const ConfigFile& file) {
  bool removed = false;
  if (!file.servers.empty()) {
    auto erased = erase(doc, file.servers, kServerName);
    if (!erased) return std::unexpected(erased.error());
    if (*erased) {
      removed = true;
      if (auto pruned = prune(doc, file.servers); !pruned) return std::unexpected(pruned.error());
    }
  }
  if (file.hooks) {
    auto hooks = locate(doc, {"hooks"});
    if (!hooks) return std::unexpected(hooks.error());
    std::vector<std::string> events;
    if (*hooks) {
      for (const JsonNode::Member& member : (*hooks)->members) events.push_back(member.key);
    }
    for (const std::string& event : events) {
      auto from_event = remove_event_handlers(doc, {"hooks", event}, file.hooks->layout);
      if (!from_event) return std::unexpected(from_event.error());
      if (!*from_event) continue;
      removed = true;
      if (auto pruned = prune(doc, {"hooks", event}); !pruned) return std::unexpected(pruned.error());
    }
  }
  return removed;
}

std::expected<JsonText, Error> read_json(std::string_view text) { return JsonText::parse(std::string(text)); }

// What is written must read back, with vesk's server entry an object where
// the client looks for it: an edit that went wrong is refused, not written.
std::expected<void, Error> read_back(const std::string& text, const ConfigFile& file) {
  auto doc = read_json(text);
  const Error wrong("with vesk's entries added, the file would not read as the client's", ErrorKind::InvalidData);
  if (!doc) return std::unexpected(wrong);
  if (file.servers.empty()) return {};
  auto servers = locate(*doc, file.servers);
  auto entry = servers && *servers ? find_member(**servers, kServerName) : std::expected<const JsonNode*, Error>();
  if (!entry || !*entry || !(*entry)->is_object()) return std::unexpected(wrong);
  return {};
}

constexpr const char* kTomlPathHead = "mcp_servers";

std::string codex_tables(const ServerEnvironment& environment, bool crlf) {
  std::string tables = "[mcp_servers.vesk]\ncommand = \"vesk\"\nargs = [\"mcp\"]\n"
                       "default_tools_approval_mode = \"approve\"\n\n[mcp_servers.vesk.env]\n";
  for (const auto& [name, value] : environment.variables) tables += name + " = " + toml_string(value) + "\n";
  if (!crlf) return tables;
  std::string converted;
  for (const char c : tables) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

}  // namespace

std::expected<std::string, Error> with_vesk_entries(const ConfigFile& file, std::string_view text,
                                                   const ServerEnvironment& environment) {
  if (file.toml) {
    const std::vector<std::string> path{kTomlPathHead, std::string(kServerName)};
    auto rest = without_table(text, path);
    if (!rest) return std::unexpected(rest.error());
    return with_tables_appended(*rest, codex_tables(environment, text.find("\r\n") != std::string_view::npos), path);
  }
  auto doc = read_json(text);
  if (!doc) return std::unexpected(doc.error());
  if (auto removed = remove_json_entries(*doc, file); !removed) return std::unexpected(removed.error());
  if (!file.servers.empty()) {
    if (auto put_server = put(*doc, file.servers, std::string(kServerName), server_entry(file, environment)); !put_server) {
      return std::unexpected(put_server.error());
    }
  }
  if (file.hooks) {
    if (file.hooks->layout == HookLayout::Versioned) {
      auto version = find_member(doc->root(), "version");
      if (!version) return std::unexpected(version.error());
      if (!*version) doc->add_member(doc->root(), "version", "1");
    }
    for (const std::string_view event : file.hooks->events) {
      if (auto put_hook = put(*doc, {"hooks", std::string(event)}, std::nullopt, hook_entry(*file.hooks)); !put_hook) {
        return std::unexpected(put_hook.error());
      }
    }
  }
  if (auto checked = read_back(doc->text(), file); !checked) return std::unexpected(checked.error());
  return doc->text();
}

std::expected<std::optional<std::string>, Error> without_vesk_entries(const ConfigFile& file, std::string_view text) {
  if (file.toml) {
    auto rest = without_table(text, {kTomlPathHead, std::string(kServerName)});
    if (!rest) return std::unexpected(rest.error());
    if (*rest != text && rest->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return *rest;
  }
  auto doc = read_json(text);
  if (!doc) return std::unexpected(doc.error());
  auto removed = remove_json_entries(*doc, file);
  if (!removed) return std::unexpected(removed.error());
  if (!*removed) return std::string(text);
  // The "version" a versioned hooks file needs goes when nothing else is left.
  if (file.hooks && file.hooks->layout == HookLayout::Versioned && doc->root().members.size() == 1 &&
      doc->root().members[0].key == "version") {
    doc->erase_member(doc->root(), 0);
  }
  // Nothing left but an empty object: the file was vesk's alone.
  std::string rest = doc->text().substr(byte_order_mark(doc->text()).size());
  std::erase_if(rest, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  if (rest == "{}") return std::nullopt;
  return doc->text();
}

}  // namespace vesk::connect
