#pragma once
// Internal to the host: the event loop that accepts connections, reads their
// frames, has them stored and acknowledged, and watches for the reasons to stop.

#include <expected>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"
#include "vesk/perch/host.hpp"
#include "vesk/perch/perch_claim.hpp"

namespace vesk::perch {

class Receiver {
 public:
  // Listens on 127.0.0.1 on a port the system picks. `spool` is the perch's
  // open spool, from then on used by the receiver's storage thread only.
  static std::expected<std::unique_ptr<Receiver>, Error> listen(const PerchClaim& claim, const HostOptions& options,
                                                                sqlite::Connection spool, HostEvents& events);
  ~Receiver();

  // "127.0.0.1:PORT"
  std::string address() const;

  // Serves until a reason to stop comes up. Then it takes no more connections,
  // resets those whose frame is not whole, and returns once every complete
  // frame has been stored and acknowledged (or, failing that, reset).
  HostStop run();

  struct Impl;

 private:
  explicit Receiver(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::perch
