#include "common/relay/envelope.hpp"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text/text.hpp"
#include "common/perch_path/perch_path.hpp"
#include "common/relay/remote_address.hpp"
#include "common/types/json_dump.hpp"
#include "common/types/strict_json.hpp"

namespace vesk {
namespace {

using Json = nlohmann::ordered_json;
using strict_json::Presence;
using strict_json::Shape;

constexpr std::string_view kPrefix = "vesk.msg.";
constexpr std::string_view kReceiptInfix = ".receipts.from.";

std::optional<EnvelopeKind> kind_from_text(std::string_view text) {
  if (text == "message") return EnvelopeKind::Message;
  if (text == "receipt") return EnvelopeKind::Receipt;
  return std::nullopt;
}

Shape envelope_shape(Envelope& e) {
  return Shape{.members = {strict_json::one_of("kind", e.kind, kind_from_text),
                           strict_json::text("id", e.id),
                           strict_json::text("from_machine", e.from_machine),
                           strict_json::text("from", e.from, Presence::Optional),
                           strict_json::text("to", e.to),
                           strict_json::text("body", e.body, Presence::Optional),
                           strict_json::text("about", e.about, Presence::Optional),
                           strict_json::text("status", e.status, Presence::Optional)}};
}

std::expected<Envelope, Error> invalid(std::string why) {
  return std::unexpected(Error(std::move(why), ErrorKind::InvalidData));
}

}  // namespace

Envelope message_envelope(std::string id, std::string from_machine, std::string from, std::string to, std::string body) {
  Envelope e;
  e.kind = EnvelopeKind::Message;
  e.id = std::move(id);
  e.from_machine = std::move(from_machine);
  e.from = std::move(from);
  e.to = std::move(to);
  e.body = std::move(body);
  return e;
}

Envelope receipt_envelope(const Envelope& message, std::string machine, std::string status) {
  Envelope e;
  e.kind = EnvelopeKind::Receipt;
  e.id = "r" + message.id;
  e.from_machine = std::move(machine);
  e.to = message.to;
  e.about = message.id;
  e.status = std::move(status);
  return e;
}

std::string to_json(const Envelope& e) {
  Json json{{"kind", e.kind == EnvelopeKind::Message ? "message" : "receipt"},
            {"id", e.id},
            {"from_machine", e.from_machine}};
  if (e.kind == EnvelopeKind::Message) {
    json["from"] = e.from;
    json["to"] = e.to;
    json["body"] = e.body;
  } else {
    json["to"] = e.to;
    json["about"] = e.about;
    json["status"] = e.status;
  }
  return compact_json(json);
}

std::expected<Envelope, Error> parse_envelope(std::string_view bytes) {
  Envelope e;
  if (auto read = strict_json::read_record(bytes, envelope_shape(e)); !read) {
    return invalid("not a relay envelope: " + read.error().message);
  }
  if (!is_subject_token(e.id)) return invalid("the envelope's id is not a token");
  if (!is_subject_token(e.from_machine)) return invalid("the envelope's sending machine is not a machine name");
  if (!can_name_relayed_perch(e.to)) return invalid("the envelope's receiver cannot name a perch");
  if (e.kind == EnvelopeKind::Message) {
    if (!e.from.empty() && !can_name_relayed_perch(e.from)) {
      return invalid("the envelope's sender cannot name a perch");
    }
  } else {
    if (!is_subject_token(e.about)) return invalid("the receipt names no message");
    if (e.status != "no_perch") return invalid("the receipt's status is not known");
  }
  return e;
}

std::string message_subject(std::string_view to_machine, std::string_view id, std::string_view from_machine) {
  return std::string(kPrefix).append(to_machine).append(".").append(id).append(".").append(from_machine);
}

std::string receipt_subject(std::string_view to_machine, std::string_view from_machine) {
  return std::string(kPrefix).append(to_machine).append(kReceiptInfix).append(from_machine);
}

std::string machine_subjects(std::string_view machine) { return std::string(kPrefix).append(machine).append(".>"); }

std::expected<SubjectParts, Error> parse_subject(std::string_view subject) {
  const auto refused = [subject](std::string_view why) -> std::expected<SubjectParts, Error> {
    return std::unexpected(Error("the subject " + lossy_utf8(subject) + " " + std::string(why), ErrorKind::InvalidData));
  };
  if (!subject.starts_with(kPrefix)) return refused("is not a relay subject");
  std::vector<std::string_view> tokens;
  for (std::string_view rest = subject.substr(kPrefix.size());;) {
    const std::size_t dot = rest.find('.');
    tokens.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  for (const std::string_view token : tokens) {
    if (!is_subject_token(token)) return refused("holds a token that cannot name a machine or a perch");
  }
  if (tokens.size() == 3) {
    return SubjectParts{EnvelopeKind::Message, std::string(tokens[0]), std::string(tokens[1]), std::string(tokens[2])};
  }
  if (tokens.size() == 4 && tokens[1] == "receipts" && tokens[2] == "from") {
    return SubjectParts{EnvelopeKind::Receipt, std::string(tokens[0]), std::string(), std::string(tokens[3])};
  }
  return refused("names no sending machine (an older relay's subject?)");
}

std::expected<void, Error> check_envelope_subject(const Envelope& envelope, std::string_view subject,
                                                  std::string_view machine) {
  auto parts = parse_subject(subject);
  if (!parts) return std::unexpected(parts.error());
  const auto refused = [](std::string why) -> std::expected<void, Error> {
    return std::unexpected(Error(std::move(why), ErrorKind::InvalidData));
  };
  if (parts->to_machine != machine) return refused("the subject is addressed to another machine");
  if (parts->kind != envelope.kind) return refused("the subject is not of the envelope's kind");
  if (envelope.kind == EnvelopeKind::Message && parts->to != envelope.to) {
    return refused("the subject names another receiver than the envelope");
  }
  if (parts->from_machine != envelope.from_machine) {
    return refused("the envelope says it comes from " + lossy_utf8(envelope.from_machine) + " but was published as " +
                   lossy_utf8(parts->from_machine));
  }
  return {};
}

}  // namespace vesk
