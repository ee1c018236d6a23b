// The perches as the page shows them.

#include "common/outcomes/outcomes.hpp"
#include "vesk/log/log_overview.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {

std::string perches_json() { return to_json(perches_view()).value_or(""); }

JsonReply perches_reply() { return record_reply(to_json(perches_view())); }

}  // namespace vesk::web
