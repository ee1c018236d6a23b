// The perches as the page shows them.

#include <nlohmann/json.hpp>

#include <string>

#include "common/git/machine_name.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/veskery/home.hpp"
#include "vesk/list/list.hpp"
#include "vesk/web/replies.hpp"

namespace vesk::web {
namespace {

using Json = nlohmann::ordered_json;

// The name this machine goes by: on the relay when one is set up, else its own.
std::string this_machine() {
  const auto settings = load_relay_settings();
  if (settings && *settings) return relay_machine(**settings);
  return machine_name();
}

}  // namespace

std::string perches_json() {
  const std::string machine = this_machine();
  Json perches = Json::array();
  // A home without perches stays as it is: the walk would create its veskery directory.
  if (existing_veskery_dir()) {
    for (const ListedPerch& listed : list_perches(false, false, true, PendingCount::ExistingSpoolOnly)) {
      const PerchInfo& p = listed.info;
      perches.push_back(Json{{"id", p.id},
                             {"pending", p.pending},
                             {"state", p.state},
                             {"online", p.online},
                             {"is_live", p.is_live},
                             {"parent", listed.parent ? Json(*listed.parent) : Json(nullptr)},
                             {"machine", machine}});
    }
  }
  return Json{{"machine", machine}, {"perches", std::move(perches)}}.dump(-1, ' ', false,
                                                                          Json::error_handler_t::replace);
}

Reply perches_reply() { return Reply{.status = 200, .body = perches_json()}; }

}  // namespace vesk::web
