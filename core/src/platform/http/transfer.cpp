/*
 * Carries one HTTP request through a curl easy handle, from setting its options to handing the
 * outcome to the completion. The constructor builds the URL and calls configure, whose failure is
 * kept in build_error_ instead of being thrown. While the transfer runs, curl calls on_header and
 * on_body with this object as their data; they fill response_ and record whether the final
 * response has begun and whether its body grew too large. finish then turns curl's code and those
 * records into a response or an error.
 */
#include "platform/http/transfer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/http/proxy.hpp"
#include "platform/text/unicode_case.hpp"
#include "platform/trusted_roots.hpp"

namespace kelvaro::platform::http {
namespace {

constexpr long max_redirects = 10;

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  std::size_t start = text.find_first_not_of(blanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// The URL's scheme in lower case, when curl can parse the URL and the scheme is ours.
Result<std::string> allowed_scheme(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed) return fail("out of memory");
  // With no flags set, curl does not guess a missing scheme, so "example.com/a" fails here instead
  // of being taken for http.
  if (CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); code != CURLUE_OK)
    return fail(curl_url_strerror(code));
  char* scheme = nullptr;
  if (CURLUcode code = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0); code != CURLUE_OK)
    return fail(curl_url_strerror(code));
  std::string lower = text::ascii_lowered(scheme);
  curl_free(scheme);
  if (lower != "http" && lower != "https") return fail("URL scheme is not allowed");
  return lower;
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// "Name: value" as curl takes it; the texts never carry a header's value, which may be a key.
Result<std::string> header_line_for(const std::string& name, const std::string& value) {
  if (name.empty() || !std::ranges::all_of(name, is_token_char))
    return fail("invalid HTTP header name");
  // A CR or LF would let the value start a header line of its own, and a NUL would cut the line
  // short once it is passed on as a C string. The length 3 is spelled out because the NUL would
  // otherwise end the search set.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return fail(fmt::format("invalid value for HTTP header {}", name));
  // curl drops a header given as "Name:"; "Name;" is its way to send one with an empty value.
  return value.empty() ? name + ";" : name + ": " + value;
}

// The name must be passed in lower case, since only the request's own header names are lowered
// before the comparison.
bool has_header(const HttpRequest& request, std::string_view name) {
  return std::ranges::any_of(request.headers, [&](const auto& header) {
    return text::ascii_lowered(header.first) == name;
  });
}

// "64 MiB", or the bytes when the limit is no whole number of MiB.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  // Zero also divides evenly, so it is excluded to read "0 bytes".
  if (bytes % mib == 0 && bytes != 0) return fmt::format("{} MiB", bytes / mib);
  return fmt::format("{} bytes", bytes);
}

// Negative limits become 1 ms as well. Where long has 32 bits, limits above 2147483647 ms stop at
// that value instead of changing in the cast.
long timeout_ms(std::chrono::milliseconds limit) {
  // curl reads 0 as "no limit", so the shortest limit is 1 ms.
  return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
      limit.count(), 1, std::numeric_limits<long>::max()));
}

}  // namespace

// shown_url_ is derived from url_, which works because url_ is declared first and members are
// initialized in that order. configure runs in the body, when the strings and buffers that curl
// will point at are in place.
HttpTransfer::HttpTransfer(const HttpClientSettings& settings, const HttpRequest& request,
                           HttpCompletion on_done)
    : easy_(curl_easy_init()),
      url_(url_with_query(request.url, request.query)),
      shown_url_(displayed_url(url_, request.conceal_url)),
      conceal_url_(request.conceal_url),
      request_body_(request.json_body.value_or("")),
      max_body_(settings.max_reply_bytes),
      on_done_(std::move(on_done)) {
  if (Result<void> configured = configure(settings, request); !configured)
    build_error_ = std::move(configured.error())
                       .context(fmt::format("builder error for url ({})", shown_url_));
}

// The handle goes first because curl does not copy the header list but keeps a pointer to it.
HttpTransfer::~HttpTransfer() {
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  curl_slist_free_all(header_list_);
}

Result<void> HttpTransfer::configure(const HttpClientSettings& settings,
                                     const HttpRequest& request) {
  if (easy_ == nullptr) return fail("out of memory");
  Result<std::string> scheme = allowed_scheme(url_);
  if (!scheme) return fail(std::move(scheme.error()));

  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    Result<std::string> line = header_line_for(name, value);
    if (!line) return fail(std::move(line.error()));
    lines.push_back(std::move(*line));
  }
  // A content type given by the caller wins; without the check the request would carry two.
  if (request.json_body && !has_header(request, "content-type"))
    lines.emplace_back("Content-Type: application/json");
  // Without this curl asks for "100 Continue" before larger bodies and then waits a second
  // for servers that never send it.
  if (request.json_body || request.method == HttpMethod::Post) lines.emplace_back("Expect:");
  for (const std::string& line : lines) {
    // On failure curl_slist_append returns null and leaves the old list as it was. header_list_ is
    // replaced only after the check, so the destructor can still free the part already built.
    curl_slist* extended = curl_slist_append(header_list_, line.c_str());
    if (extended == nullptr) return fail("out of memory");
    header_list_ = extended;
  }

  CURLcode code = CURLE_OK;
  // After the first failure the remaining options are skipped, so the code tested at the end is
  // the one that went wrong. curl copies string options other than CURLOPT_POSTFIELDS, which is
  // why the roots and the proxy can be locals while the body has to be a member.
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy_, option, value);
  };
  set(CURLOPT_URL, url_.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, max_redirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Both are given, so that curl's own built-in roots never take their place.
  const TrustedRoots roots = trusted_roots_from_environment();
  set(CURLOPT_CAINFO, roots.file.c_str());
  set(CURLOPT_CAPATH, roots.folder.c_str());
  ProxyChoice proxy = proxy_from_environment(*scheme);
  set(CURLOPT_PROXY, proxy.proxy.c_str());
  set(CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  // A proxy's answer to CONNECT is not the response.
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (auto limit = request.timeout ? request.timeout : settings.timeout)
    set(CURLOPT_TIMEOUT_MS, timeout_ms(*limit));
  if (settings.user_agent) set(CURLOPT_USERAGENT, settings.user_agent->c_str());
  set(CURLOPT_HTTPHEADER, header_list_);
  // CURLOPT_POSTFIELDS turns the request into a POST. A POST without JSON sets it too, with size
  // 0, and so sends an empty body. The explicit size also stops curl from measuring the body only
  // up to its first NUL.
  if (request.json_body || request.method == HttpMethod::Post) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
    set(CURLOPT_POSTFIELDS, request_body_.c_str());
  }
  // The body options above made this a POST; the override restores the method name and the JSON is
  // still sent.
  if (request.method == HttpMethod::Get && request.json_body) set(CURLOPT_CUSTOMREQUEST, "GET");
  set(CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

// CURLE_OK means only that the exchange completed: a 404 or 500 is delivered as a response, not as
// an error.
void HttpTransfer::finish(CURLcode code) {
  if (code != CURLE_OK) return report_failure(transport_error(code));
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  response_.status = static_cast<int>(status);
  response_.url = answered_url();
  // The member is emptied before the call, so a second report finds no completion, even one made
  // from inside the first.
  if (on_done_) std::exchange(on_done_, nullptr)(std::move(response_));
}

void HttpTransfer::report_failure(Error error) {
  if (on_done_) std::exchange(on_done_, nullptr)(fail(std::move(error)));
}

Error HttpTransfer::sending_error(std::string cause) const {
  return Error(std::move(cause))
      .context(fmt::format("error sending request for url ({})", shown_url_));
}

Error HttpTransfer::transport_error(CURLcode code) const {
  // The size limit is tested first because curl itself reports only a write error for it. curl's
  // own detailed message comes before the generic text for the code, and the buffer stays empty
  // when curl wrote none.
  std::string cause = body_too_large_ ? fmt::format("reply is larger than {}", size_text(max_body_))
                      : code == CURLE_OPERATION_TIMEDOUT ? "operation timed out"
                      : error_buffer_[0] != '\0'         ? std::string(error_buffer_)
                                                         : std::string(curl_easy_strerror(code));
  // A time-out before the final headers reads as an error sending the request; the same time-out
  // during the body reads as a body error.
  if (answered_) return Error(std::move(cause)).context("request or response body error");
  return sending_error(std::move(cause));
}

// The address of the response: the one asked for, or where the redirects led.
std::string HttpTransfer::answered_url() const {
  long redirects = 0;
  char* effective = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  // The string belongs to the easy handle and must not be freed; displayed_url copies what it
  // needs.
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
  if (redirects == 0 || effective == nullptr) return shown_url_;
  return displayed_url(effective, conceal_url_);
}

// Keeps the headers of the last block only: redirects and "100 Continue" come with their own.
void HttpTransfer::header_line(std::string_view line) {
  if (line.starts_with("HTTP/")) {
    response_.headers.clear();
    std::size_t code_start = line.find(' ');
    // from_chars leaves its target unchanged when it finds no number, so the reset keeps an
    // earlier block's status from lingering. "HTTP/1.1 200 OK" gives 200, as parsing stops at the
    // next space.
    block_status_ = 0;
    if (code_start != std::string_view::npos)
      std::from_chars(line.data() + code_start + 1, line.data() + line.size(), block_status_);
    return;
  }
  // An empty line closes the block. A 302 with a Location leaves answered_ false because another
  // response follows, and so does a 100; a 304 without a Location counts as the answer.
  if (trim(line).empty()) {
    bool followed = block_status_ >= 300 && block_status_ < 400 && response_.header("location");
    answered_ = block_status_ >= 200 && !followed;
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  response_.headers.emplace_back(text::ascii_lowered(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
}

size_t HttpTransfer::on_body(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  const size_t bytes = size * count;
  std::string& body = transfer->response_.body;
  // The subtraction cannot wrap, because the body grows only after this test and so never exceeds
  // max_body_. With a limit of 10 and 8 bytes held, 2 more fit and 3 are refused.
  if (bytes > transfer->max_body_ - body.size()) {
    // A short count makes curl end the transfer at once, with a write error.
    transfer->body_too_large_ = true;
    return 0;
  }
  body.append(data, bytes);
  return bytes;
}

size_t HttpTransfer::on_header(char* data, size_t size, size_t count, void* self) {
  static_cast<HttpTransfer*>(self)->header_line(std::string_view(data, size * count));
  return size * count;
}

}  // namespace kelvaro::platform::http
