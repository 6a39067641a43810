// The browser command family: one browser-extension request answered in
// process against a private copy of the book, whether logins can be offered,
// and the device-code sign-in of a browser extension's account.
#pragma once

#include <string_view>

#include "dispatch.hpp"

namespace tb::service::browser_api {

// "browser_host", "browser_status", "account_device_start",
// "account_device_poll" and "account_forget"; any other name is an unknown
// method.
Task<Reply> browser_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::browser_api
