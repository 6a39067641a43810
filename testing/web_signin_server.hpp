// A loopback fake of the service's web sign-in server, on an origin of its
// own (cpp-httplib on 127.0.0.1, a free port): asking for an e-mailed
// code, checking it (the right code sets a session cookie) and the
// device-session hand-off, which only with that cookie answers a
// "deepLink" that the service fake's "/v1/auth/handoff/complete" accepts.
// Every route can answer a scripted reply instead, or stall; every request
// is recorded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "test_server.hpp"

namespace tb::testing {

class WebSignInServer {
public:
    // service: where hand-off links come from; none answers no link.
    explicit WebSignInServer(TestServer* service);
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
