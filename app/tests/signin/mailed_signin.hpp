// The loopback service with a web sign-in server of its own that the
// service names, whose check takes the code "271828" for any address.
#pragma once

#include "test_server.hpp"
#include "web_signin_server.hpp"

namespace tb::testing {

struct MailedSignIn {
    static constexpr char code[] = "271828";
    TestServer service;
    WebSignInServer web{&service};
    MailedSignIn() {
        web.set_code(code);
        web.announce(service);
    }
};

}  // namespace tb::testing
