#pragma once
// Messages that come from another machine: each carries the relay's unique
// id, stored with its row in the same transaction (in a table of its own, so
// that the messages table keeps its layout), and the engine's redelivery of a
// message already stored adds nothing, even after it was read.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"

namespace vesk {

enum class RelayedStore { Stored, AlreadyStored };

// Appends one message to the spool of `dir` unless a row with `relay_id` is
// already there, then (when stored) writes the .has-messages marker.
std::expected<RelayedStore, Error> append_relayed(const std::filesystem::path& dir, std::string_view relay_id,
                                                  std::string_view from, std::string_view body);

struct RelayedMessage {
  std::string relay_id;
  std::string from;
  std::string body;
};

// As append_relayed for each of `messages` in order, in one transaction: all
// stored or none. The results are in the order of `messages`; a repeat
// within them is AlreadyStored.
std::expected<std::vector<RelayedStore>, Error> append_relayed_all(const std::filesystem::path& dir,
                                                                   std::span<const RelayedMessage> messages);
// The same through `db`, a connection to the spool of `dir` already open.
std::expected<std::vector<RelayedStore>, Error> append_relayed_all(sqlite::Connection& db, const std::filesystem::path& dir,
                                                                   std::span<const RelayedMessage> messages);

}  // namespace vesk
