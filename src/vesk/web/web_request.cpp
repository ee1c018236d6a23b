/*
 * Splits a query string into decoded names and values and looks them up by name. Splitting comes
 * before decoding, so an escaped %26 or %3D stays part of its value. One malformed escape rejects
 * the whole query.
 */
#include "vesk/web/web_request.hpp"

#include <cstddef>

namespace vesk::web {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // An escape takes three characters with its '%': in "a%2" only two remain at index 1, so it
      // is malformed.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%4a" gives 4 * 16 + 10 = 74, the letter J.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::optional<std::multimap<std::string, std::string, std::less<>>> parse_query(std::string_view text) {
  std::multimap<std::string, std::string, std::less<>> query;
  while (!text.empty()) {
    const std::size_t end = text.find('&');
    const std::string_view pair = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (pair.empty()) continue;
    // Only the first '=' separates: "a=b=c" gives a the value "b=c", and a bare "a" gets an empty
    // value.
    const std::size_t equals = pair.find('=');
    auto name = decode(pair.substr(0, equals));
    auto value = decode(equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    query.emplace(std::move(*name), std::move(*value));
  }
  return query;
}

std::optional<std::string> first_value(const WebRequest& request, std::string_view name) {
  const auto found = request.query.find(name);
  if (found == request.query.end()) return std::nullopt;
  return found->second;
}

}  // namespace vesk::web
