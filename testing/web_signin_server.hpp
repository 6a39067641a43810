// A loopback fake of the service's web sign-in server, on an origin of its
// own (cpp-httplib on 127.0.0.1, a free port): asking for an e-mailed
// code, checking it (the right code sets a session cookie) and the
// device-session hand-off, which only with that cookie answers a
// "deepLink" that the service fake's "/v1/auth/handoff/complete" accepts.
// GET "/device/start" (the provider page) is a form for an address, and
// GET "/device/finish" sends the browser on to the hand-off link.
// Every route can answer a scripted reply instead, or stall; every request
// is recorded.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_server.hpp"

namespace tb::testing {

class WebSignInServer {
public:
    struct Options {
        int port = 0;  // 0: a free one
        // Set: every code request makes a fresh random code for that
        // address, handed here in place of a mail, and only it is accepted.
        std::function<void(const std::string& email, const std::string& code)> mail;
    };

    // service: where hand-off links come from; none answers no link.
    explicit WebSignInServer(TestServer* service);
    WebSignInServer(TestServer* service, Options options);
    ~WebSignInServer();
    WebSignInServer(const WebSignInServer&) = delete;
    WebSignInServer& operator=(const WebSignInServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string base() const;
    int port() const;

    // Scripts the service's "/v1/auth/web" to name this server's pages.
    void announce(TestServer& service) const;
    // The code the check accepts (for any address); "123456" to start with.
    void set_code(std::string code);
    // The path's answer (POST or GET) until unscripted; a stall waits for
    // release().
    void script(std::string path, Reply reply);
    void unscript(const std::string& path);
    void release();

    std::vector<Recorded> requests() const;
    // The cookie the last right code set; empty before.
    std::string session_cookie() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
