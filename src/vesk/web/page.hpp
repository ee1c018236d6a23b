#pragma once
// The page of the web server: one HTML document with its styles and scripts
// inside, compiled into the program (from assets/page.html), so that it
// works with no network (internal to the web module).

#include <string_view>

namespace vesk::web {

std::string_view page_html();

}  // namespace vesk::web
