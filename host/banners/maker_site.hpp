#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/http/message.hpp"

// What the update check and the notice feed share: each is one look at the maker's site, made
// once a while after the window first shows, on the UI thread, and switched off together.
namespace kelvaro::app {

// True when DISABLE_UPDATE_CHECK holds UTF-8 text, whatever it is (an empty value, "0" and
// "false" included); unset, or set to bytes that are not UTF-8, the looks are made.
bool site_looks_disabled();

// Runs task once, after the delay, on the main context that is the calling thread's default
// (on the UI thread, GTK's own). Never inside this call, even for a delay of zero.
void run_after(std::chrono::milliseconds delay, std::move_only_function<void()> task);

// One GET of the address from a new client with the default settings, with the user agent and
// a 5 s limit on the whole request; on_done runs on the calling thread's main context with the
// response, whatever its status, or the error.
void get_from_site(std::string address, std::string user_agent,
                   platform::http::HttpCompletion on_done);

}  // namespace kelvaro::app
