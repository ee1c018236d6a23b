#include "vesk/perch/host.hpp"

#include "common/spool/spool.hpp"
#include "vesk/perch/perch_claim.hpp"
#include "vesk/perch/receiver.hpp"

namespace vesk {

void HostStopper::stop() {
  const std::scoped_lock lock(mutex_);
  stopped_ = true;
  if (on_stop_) on_stop_();
}

bool HostStopper::stopped() const {
  const std::scoped_lock lock(mutex_);
  return stopped_;
}

void HostStopper::attach(std::function<void()> on_stop) {
  const std::scoped_lock lock(mutex_);
  on_stop_ = std::move(on_stop);
  if (stopped_) on_stop_();
}

void HostStopper::detach() {
  const std::scoped_lock lock(mutex_);
  on_stop_ = nullptr;
}

std::expected<HostStop, Error> run_host(const HostOptions& options, HostEvents& events) {
  auto claim = perch::claim_perch(options);
  if (!claim) return std::unexpected(claim.error());
  // Opened once for the host's life: the receiving side stores many rows, and
  // a spool it cannot open is a reason not to start at all.
  auto spool = perch::open_host_spool(claim->dir);
  if (!spool) return std::unexpected(spool.error());
  auto receiver = perch::Receiver::listen(*claim, options, std::move(*spool), events);
  if (!receiver) return std::unexpected(receiver.error());
  const std::string address = (*receiver)->address();
  if (auto announced = perch::announce(*claim, address); !announced) return std::unexpected(announced.error());

  events.ready(HostReady{.id = claim->id, .address = address, .pid = claim->pid, .dir = claim->dir});
  const HostStop reason = (*receiver)->run();
  perch::give_up(*claim);
  return reason;
}

}  // namespace vesk
