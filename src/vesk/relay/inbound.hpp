#pragma once
// What the relay does with a message that arrives for this machine.

#include <expected>

#include "base/error.hpp"
#include "common/relay/envelope.hpp"

namespace vesk {

enum class InboundResult { Stored, AlreadyStored, NoPerch };

// Stores the message in its perch's spool, with its relay id (a repeat adds
// nothing), the sender written "<id>@<machine>" so that a reply goes back
// through the relay. NoPerch when the receiving perch does not exist here:
// nothing is created for it. Errors are the spool's.
std::expected<InboundResult, Error> deliver_inbound(const Envelope& message);

}  // namespace vesk
