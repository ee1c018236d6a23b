// The valid leases as the page shows them: `vesk leases --all`'s record.

#include <filesystem>

#include "vesk/lease/lease.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {

JsonReply leases_reply() {
  // Every repository's: the directory the server runs in is none of the page's business.
  auto listed = list_leases(LeasesRequest{.mine = false, .path = {}, .all = true, .caller = {}, .directory = {}});
  if (!listed) return error_reply(listed.error());
  return record_reply(to_json(*listed));
}

}  // namespace vesk::web
