#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/error.hpp"
#include "platform/http/transfer.hpp"

namespace kelvaro::platform::http {

// The one curl multi handle of the process and the thread that runs it. Transfers share its
// connection and DNS caches. The thread sleeps in curl_multi_poll until a socket is ready, a
// curl timer is due or another thread hands it work.
class HttpDriver final {
 public:
  // Started on first use; stopped when the process exits.
  static Result<HttpDriver*> instance();
  ~HttpDriver();
  HttpDriver(const HttpDriver&) = delete;
  HttpDriver& operator=(const HttpDriver&) = delete;

  // Runs the transfer; its completion is called on the driver's thread. Thread-safe.
  void start(std::shared_ptr<HttpTransfer> transfer);
  // Ends the transfer early with a cancellation error, unless it has ended. Thread-safe.
  void cancel(const std::weak_ptr<HttpTransfer>& transfer);

 private:
  explicit HttpDriver(CURLM* multi);
  void run();
  void add(std::shared_ptr<HttpTransfer> transfer);
  void end_cancelled_transfers();
  void finish_ended_transfers();

  CURLM* multi_;
  std::mutex mutex_;  // guards the two fields below, which other threads write
  std::vector<std::shared_ptr<HttpTransfer>> started_;
  bool stopping_ = false;
  std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> running_;  // the driver thread's own
  std::thread thread_;
};

}  // namespace kelvaro::platform::http
