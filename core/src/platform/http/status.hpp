#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/http/message.hpp"

namespace kelvaro::platform::http {

// The standard reason phrase of a status ("Not Found" for 404), empty when the code has none.
std::string_view reason_phrase(int status);

// The status as people read it: "404 Not Found", or "599 <unknown status code>".
std::string status_text(int status);

// For 400 to 599: "HTTP status client error (404 Not Found) for url (URL)", or "server error"
// for 500 to 599. Nothing for any other status.
std::optional<Error> status_error(const HttpResponse& response);

// The response itself, or its status error.
Result<HttpResponse> check_status(HttpResponse response);

}  // namespace kelvaro::platform::http
