#pragma once
// Internal to the host: the event loop that accepts connections, reads their
// frames, has them stored and acknowledged, and watches for the reasons to stop.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "common/sqlite/sqlite.hpp"
#include "vesk/perch/host.hpp"
#include "vesk/perch/perch_claim.hpp"

namespace vesk::perch {

// The spool of the perch in `dir`, opened as the host keeps it: created when
// missing, its commits reaching the write-ahead log without waiting for the
// disk (a stored row survives the host's own end, however abrupt, but not a
// crash of the whole machine; waiting for the disk on every commit would cap
// the host at a few hundred frames a second).
std::expected<sqlite::Connection, Error> open_host_spool(const std::filesystem::path& dir);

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
