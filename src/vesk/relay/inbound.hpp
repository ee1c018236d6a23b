#pragma once
// What the relay does with the messages that arrive for this machine.

#include <expected>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "common/relay/envelope.hpp"
#include "common/spool/kept_spools.hpp"

namespace vesk {

enum class InboundResult { Stored, AlreadyStored, NoPerch };

// Stores the message in its perch's spool, with its relay id (a repeat adds
// nothing), the sender written "<id>@<machine>" so that a reply goes back
// through the relay. NoPerch when the receiving perch does not exist here:
// nothing is created for it. Errors are the spool's.
std::expected<InboundResult, Error> deliver_inbound(const Envelope& message);

// deliver_inbound for every message of `messages`, which are all for one
// perch, in one transaction of its spool, through the connection `spools`
// keeps for it: one result for all, or an error.
std::expected<std::vector<InboundResult>, Error> deliver_inbound_all(KeptSpools& spools,
                                                                     std::span<const Envelope* const> messages);

}  // namespace vesk
