#pragma once
// The checks a request makes of the ids it names, before anything is read or
// created: every face (the command line, the tool server, the web page) asks
// these through its command's operation, so none can skip one.

#include <expected>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

// An id that can name a perch's directory (can_name_perch_dir); otherwise a
// usage error "'<id>' cannot name a perch".
std::expected<void, Error> check_perch_id(std::string_view id);

// A message's target: a perch id (check_perch_id) or "<id>@<machine>", a
// perch on another machine (parse_remote_address).
std::expected<void, Error> check_target(std::string_view target);

// A sender a message can carry: the sender names itself on the first line of
// a frame, so it holds no line break. Empty is no sender.
std::expected<void, Error> check_sender(std::string_view from);

// The id of a perch that an agent takes (hosts it, or claims it for its
// tool server): one that can name a perch (check_perch_id) and sign what it
// sends (check_sender), or a usage error "'<id>' cannot name a perch that
// sends".
std::expected<void, Error> check_own_perch_id(std::string_view id);

}  // namespace vesk
