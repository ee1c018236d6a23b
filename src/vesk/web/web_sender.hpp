#pragma once
// Who the person is when they send from the web page: the "web_sender"
// member of <home>/settings.json, text without a line break; "human" when the
// file or the member is missing or not such text.

#include <string>
#include <string_view>

namespace vesk::web {

inline constexpr std::string_view kDefaultWebSender = "human";

std::string web_sender();

}  // namespace vesk::web
