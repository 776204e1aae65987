#pragma once

#include <curl/curl.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/http/message.hpp"

namespace kelvaro::platform::http {

// One request on its way through curl: the easy handle and everything it points at, and the
// completion that hears how it ended. Built on the caller's thread (where the environment is
// read), then run and ended by the driver.
class HttpTransfer final {
 public:
  HttpTransfer(const HttpClientSettings& settings, const HttpRequest& request,
               HttpCompletion on_done);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  CURL* easy() const { return easy_; }
  // Set when the request cannot be handed to curl at all; the driver reports it at once.
  const std::optional<Error>& build_error() const { return build_error_; }

  // Asks the driver to end the transfer early; it looks at the flag whenever it wakes.
  void request_cancel() { cancel_requested_ = true; }
  bool cancel_requested() const { return cancel_requested_; }

  // Reports the outcome of a transfer that curl has ended.
  void finish(CURLcode code);
  // Reports a failure that curl did not see: a build error or a cancellation.
  void report_failure(Error error);
  // The error of a request that got no response, "error sending request for url (URL)".
  Error sending_error(std::string cause) const;

 private:
  Result<void> configure(const HttpClientSettings& settings, const HttpRequest& request);
  Error transport_error(CURLcode code) const;
  std::string answered_url() const;
  void header_line(std::string_view line);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  static size_t on_header(char* data, size_t size, size_t count, void* self);

  CURL* easy_;
  curl_slist* header_list_ = nullptr;
  std::string url_;        // as sent, query included
  std::string shown_url_;  // as error texts show it
  bool conceal_url_;
  std::string request_body_;  // curl reads it in place while sending
  HttpResponse response_;
  std::size_t max_body_;         // bytes of body kept at most
  bool body_too_large_ = false;  // the body went past max_body_ and the transfer was stopped
  int block_status_ = 0;         // status of the header block being read
  bool answered_ = false;        // the final response's headers have all arrived
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<Error> build_error_;
  std::atomic<bool> cancel_requested_ = false;
  HttpCompletion on_done_;
};

}  // namespace kelvaro::platform::http
