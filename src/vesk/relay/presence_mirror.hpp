#pragma once
// The relay's side of the presence mirror: the other machines' latest values
// as the bucket gives them, kept here and written out whole (see
// presence.hpp) whenever they change. A write that fails stays due, and is
// tried again at the next flush: the file never lags behind for longer than
// the failure lasts.

#include <expected>
#include <map>
#include <string>

#include "base/error.hpp"
#include "common/relay/presence.hpp"
#include "vesk/relay/relay_loop.hpp"

namespace vesk {

class PresenceMirror {
 public:
  // Starts from what the mirror holds (nothing, when there is none or it
  // cannot be read); changes to `own_machine`'s key are not mirrored.
  explicit PresenceMirror(const std::string& own_machine);

  // Takes in one change of the bucket: a put replaces its machine's value, a
  // delete forgets it. Errors: a value that is not usable (it is ignored).
  std::expected<void, Error> apply(const PresenceChange& change);

  // Writes the mirror when something changed since it was last written.
  std::expected<void, Error> flush();

 private:
  std::string own_key_;
  std::map<std::string, MachinePresence> by_key_;
  bool due_ = false;
};

}  // namespace vesk
