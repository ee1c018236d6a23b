#include "vesk/web/page.hpp"

namespace vesk::web {
namespace {

// Generated at build time from assets/page.html: `constexpr std::string_view kPageHtml`.
#include "vesk/web/page_html.inc"

}  // namespace

std::string_view page_html() { return kPageHtml; }

}  // namespace vesk::web
