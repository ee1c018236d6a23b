#pragma once
// What travels between relays: one JSON object per engine message. A message
// carries a text from a perch on one machine to a perch on another; a receipt
// tells the sender's machine what became of a message it sent.

#include <expected>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

enum class EnvelopeKind { Message, Receipt };

struct Envelope {
  EnvelopeKind kind = EnvelopeKind::Message;
  std::string id;            // unique: the de-duplication id and the receiver's record
  std::string from_machine;  // where it was sent
  std::string from;          // the sending perch's id there, or empty (messages only)
  std::string to;            // the receiving perch's id (for a receipt: the id the message was for)
  std::string body;          // messages only
  std::string about;         // receipts: the id of the message the receipt is about
  std::string status;        // receipts: "no_perch"
};

Envelope message_envelope(std::string id, std::string from_machine, std::string from, std::string to, std::string body);
// The receipt `status` about `message`, sent from `machine` (its own id is
// derived from the message's, so a repeat of the receipt is one too).
Envelope receipt_envelope(const Envelope& message, std::string machine, std::string status);

std::string to_json(const Envelope& envelope);

// Reads an envelope strictly; the error says why the bytes are not one (for
// the dead-letter record). Ids and machine names must be subject tokens, the
// receiving id must be able to name a perch, the sender hold no line break.
std::expected<Envelope, Error> parse_envelope(std::string_view bytes);

// The subjects: messages for `id` on `machine`, and receipts for `machine`
// (two tokens after the machine, so no perch id can ever collide with them).
std::string message_subject(std::string_view machine, std::string_view id);
std::string receipt_subject(std::string_view machine);
// Everything addressed to `machine`, for its consumer.
std::string machine_subjects(std::string_view machine);

}  // namespace vesk
