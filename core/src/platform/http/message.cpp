/*
 * Builds URL text for sending and for error messages, and looks up response headers.
 * url_with_query passes the name and value of each pair through encode_query_component as it joins
 * them to the URL; displayed_url takes a URL and cuts out what error texts must not show.
 */
#include "platform/http/message.hpp"

#include <algorithm>
#include <cctype>

#include "platform/text/unicode_case.hpp"

namespace kelvaro::platform::http {
namespace {

bool stays_unencoded(unsigned char c) {
  return std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (text::equal_ignoring_ascii_case(key, name)) return value;
  return std::nullopt;
}

std::string encode_query_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (unsigned char c : text) {
    if (stays_unencoded(c)) {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0x0F];
    }
  }
  return encoded;
}

std::string url_with_query(std::string_view url, const HttpFields& query) {
  std::string full(url);
  if (query.empty()) return full;
  char separator = full.find('?') == std::string::npos ? '?' : '&';
  if (full.ends_with('?') || full.ends_with('&')) separator = '\0';
  for (const auto& [name, value] : query) {
    if (separator != '\0') full += separator;
    full += encode_query_component(name);
    full += '=';
    full += encode_query_component(value);
    separator = '&';
  }
  return full;
}

std::string displayed_url(std::string_view url, bool conceal) {
  std::size_t scheme_end = url.find("://");
  std::size_t host_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  // Without the min, a URL with nothing after its host would leave npos here, and the last substr
  // would throw.
  std::size_t host_end = std::min(url.find_first_of("/?#", host_start), url.size());
  std::string_view authority = url.substr(host_start, host_end - host_start);
  // The last "@" ends the user information, so "u:p@q@host:80" shows as "host:80" and no part of
  // the password remains.
  std::size_t at = authority.rfind('@');
  std::string shown(url.substr(0, host_start));
  shown += at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!conceal) shown += url.substr(host_end);
  return shown;
}

}  // namespace kelvaro::platform::http
