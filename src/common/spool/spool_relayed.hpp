#pragma once
// Messages that come from another machine: each carries the relay's unique
// id, stored with its row in the same transaction (in a table of its own, so
// that the messages table keeps its layout), and the engine's redelivery of a
// message already stored adds nothing, even after it was read.

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

enum class RelayedStore { Stored, AlreadyStored };

// Appends one message to the spool of `dir` unless a row with `relay_id` is
// already there, then (when stored) writes the .has-messages marker.
std::expected<RelayedStore, Error> append_relayed(const std::filesystem::path& dir, std::string_view relay_id,
                                                  std::string_view from, std::string_view body);

}  // namespace vesk
