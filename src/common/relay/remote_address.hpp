#pragma once
// Addresses of perches on other machines: "<id>@<machine>". The id and the
// machine each become one token of a relay subject, so neither may hold what
// separates or matches tokens there ('.', '*', '>') nor white space or a
// control character; the id must also pass the one id predicate.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vesk {

struct RemoteAddress {
  std::string id;
  std::string machine;
};

// "<id>@<machine>".
std::string to_text(const RemoteAddress& address);

// True when `text` holds an '@': it is then a remote address, whether or not
// it is a valid one. A plain id stays local.
bool is_remote_address(std::string_view text);

// Splits at the last '@'. Errors (InvalidData) name what is wrong: an id that
// cannot name a perch or a token, a machine name that is not a token.
std::expected<RemoteAddress, Error> parse_remote_address(std::string_view text);

// A non-empty text usable as one subject token: no '.', '*', '>', '@', white
// space, control character or invalid UTF-8, at most 128 bytes.
bool is_subject_token(std::string_view text);

// An id a perch can be reached by from another machine: it names a perch's
// directory (can_name_perch_dir) and is one subject token.
bool can_name_relayed_perch(std::string_view id);

}  // namespace vesk
