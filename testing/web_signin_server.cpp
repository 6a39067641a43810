/*
 * Serves the sign-in routes from a listener thread and passes hand-off requests to the service
 * fake for a link. Each request is logged first, then answered by a script for its path if there
 * is one, and otherwise by the built-in routes. There are two ways to a link: the code routes set
 * a cookie that the session route then demands, while the provider page's form leads straight to a
 * redirect. Handlers and the public methods share the state in Impl under one mutex.
 */
#include "web_signin_server.hpp"

#include <condition_variable>
#include <httplib.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include <random>

#include "html_text.hpp"

namespace tb::testing {

namespace {

// Gives two digits per byte, high half first: 0xa7 becomes "a7", and 16 bytes make 32 characters.
std::string random_hex(std::size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned b = device() & 0xff;
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

struct WebSignInServer::Impl {
    TestServer* service = nullptr;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the changing state below. The service pointer, the port and the options are set
    // before the listener thread starts and are read without it.
    mutable std::mutex m;
    std::condition_variable released;
    // Counts release() calls. A stalled handler notes the value on arrival and waits for another:
    // one that came at 3 goes on at 4. An earlier release therefore does not let a later stall
    // through.
    std::uint64_t epoch = 0;
    bool stopping = false;
    std::vector<Recorded> log;
    std::map<std::string, Reply> scripted;
    std::string code = "123456";
    std::string cookie;
    std::string email;
    Options options;
    std::map<std::string, std::string> mailed;  // address → its code, with options.mail

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    static void answer(httplib::Response& res, int status, const nlohmann::json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        Recorded rec{req.method, req.target, {}, req.body, req.has_header("Content-Length")};
        for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
        std::unique_lock lk(m);
        log.push_back(rec);
        // Scripts match the path without its query, whatever the method.
        if (auto it = scripted.find(req.path); it != scripted.end()) {
            // A copy, because the wait below gives up the mutex and the entry may be replaced or
            // erased meanwhile.
            const Reply r = it->second;
            // Head and Body stall alike here: the whole answer waits.
            if (r.stall != Reply::Stall::None) {
                const auto at = epoch;
                released.wait(lk, [&] { return stopping || epoch != at; });
            }
            res.status = r.status;
            if (!r.body.empty()) res.set_content(r.body, r.content_type);
            return;
        }
        // Parsing does not throw; a body that is not JSON gives a discarded value, for which
        // text() returns an empty string, as it does for a missing or non-string field.
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        const auto text = [&](const char* key) {
            return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                                  : std::string();
        };
        if (req.method == "GET" && req.path == "/device/start") return provider_page(req, res);
        if (req.method == "GET" && req.path == "/device/finish") {
            const std::string who = req.get_param_value("email");
            const std::string state = req.get_param_value("state"), challenge = req.get_param_value("challenge");
            if (!service || who.empty()) return answer(res, 400, {{"code", "BAD_REQUEST"}});
            // The mutex is not held while the service works, so other requests and the accessors
            // can go on. What follows uses only locals and the fixed port.
            lk.unlock();
            const auto link = service->web_sign_in(base() + "/device?" + httplib::detail::params_to_query_str(
                                                                             {{"state", state}, {"challenge", challenge}}),
                                                   who);
            if (!link) return answer(res, 400, {{"code", "BAD_STATE"}});
            res.status = 302;
            res.set_header("Location", *link);
            return;
        }
        if (req.method != "POST") return answer(res, 404, {{"code", "NOT_FOUND"}});
        if (req.path == "/api/auth/email-otp/send-verification-otp") {
            if (options.mail) {
                const std::string to = text("email");
                if (to.empty()) return answer(res, 400, {{"code", "INVALID_EMAIL"}});
                const std::string made = random_code();
                // A new request replaces the address's earlier code, so only the newest one is
                // accepted.
                mailed[to] = made;
                // Runs with the mutex held: the callback must not call methods of this server that
                // lock it, such as requests() or set_code().
                options.mail(to, made);
            }
            return answer(res, 200, {{"success", true}});
        }
        if (req.path == "/api/auth/sign-in/email-otp") {
            const auto sent = mailed.find(text("email"));
            // With mail, the code must be the one made for this very address; without it, any
            // address passes with the common code.
            const bool right = options.mail ? sent != mailed.end() && !sent->second.empty() && text("otp") == sent->second
                                            : text("otp") == code;
            if (!right) return answer(res, 401, {{"code", "INVALID_OTP"}});
            // A mailed code works once. A wrong attempt returns above and leaves it valid.
            if (options.mail) mailed.erase(sent);
            email = text("email");
            // There is one session slot: a later sign-in replaces cookie and address, and the
            // earlier cookie is then refused.
            cookie = "s-" + random_hex(16);
            res.set_header("Set-Cookie", "session=" + cookie + "; Path=/; HttpOnly");
            return answer(res, 200, {{"user", {{"email", email}}}});
        }
        if (req.path == "/device/session") {
            const std::string sent = req.get_header_value("Cookie");
            // The whole Cookie header is compared, so a second cookie beside it is refused.
            // Without the empty check, a bare "session=" would match before anyone had signed in.
            if (cookie.empty() || sent != "session=" + cookie) return answer(res, 401, {{"code", "UNAUTHORIZED"}});
            std::optional<std::string> link;
            if (service) {
                // Copied under the mutex, since another sign-in may change the address once it is
                // unlocked.
                const std::string who = email;
                lk.unlock();
                link = service->web_sign_in(base() + "/device?state=" + text("state") + "&challenge=" + text("challenge"),
                                            who);
            }
            // Reached both without a service and when the service gives no link for this state and
            // challenge.
            if (!link) return answer(res, 400, {{"code", "BAD_STATE"}});
            return answer(res, 200, {{"deepLink", *link}});
        }
        answer(res, 404, {{"code", "NOT_FOUND"}});
    }

    // Digits are drawn one by one as text, so leading zeros stay, as in "004217".
    static std::string random_code() {
        std::random_device device;
        std::uniform_int_distribution<int> digit(0, 9);
        std::string out;
        for (int i = 0; i < 6; ++i) out += char('0' + digit(device));
        return out;
    }

    // The provider page: an address for the attempt in the query.
    static void provider_page(const httplib::Request& req, httplib::Response& res) {
        // The hidden fields carry state and challenge through the form, whose GET sends them with
        // the address as the query of "/device/finish".
        res.set_content("<!doctype html><meta charset=utf-8><title>Tambrel sign-in</title>"
                        "<form action=\"/device/finish\" method=get>"
                        "<p>Sign in to this trial server with any e-mail address.</p>"
                        "<input type=hidden name=state value=\"" + html_text(req.get_param_value("state")) + "\">"
                        "<input type=hidden name=challenge value=\"" + html_text(req.get_param_value("challenge")) + "\">"
                        "<input type=email name=email required autofocus> <button>Sign In</button></form>",
                        "text/html; charset=utf-8");
    }
};

WebSignInServer::WebSignInServer(TestServer* service) : WebSignInServer(service, Options{}) {}

WebSignInServer::WebSignInServer(TestServer* service, Options options) : impl_(std::make_unique<Impl>()) {
    impl_->service = service;
    impl_->options = std::move(options);
    Impl* impl = impl_.get();
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    impl->server.Get(".*", handler);
    impl->server.Post(".*", handler);
    const int wanted = impl->options.port;
    // Binding comes before the thread starts, so base() already names the real port, and a failed
    // bind throws while there is no thread to join.
    impl->port = wanted ? (impl->server.bind_to_port("127.0.0.1", wanted) ? wanted : -1)
                        : impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("the web sign-in server could not bind");
    // Waiting until the server runs ensures that the destructor's stop() finds something to stop,
    // even right after construction.
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    while (!impl->server.is_running()) std::this_thread::yield();
}

WebSignInServer::~WebSignInServer() {
    {
        std::lock_guard g(impl_->m);
        // Stalled handlers must be let go first: the listener waits for its handlers to finish,
        // and join() would otherwise hang.
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    impl_->thread.join();
}

std::string WebSignInServer::base() const { return impl_->base(); }

void WebSignInServer::announce(TestServer& service) const {
    // The script holds this server's port as text and stays in the service until unscripted, even
    // after this server is gone.
    service.script("GET", "/v1/auth/web",
                   Reply{200, nlohmann::json{{"web_url", base()},
                                             {"sign_in_url", base() + "/sign-in"},
                                             {"activate_url", base() + "/activate"}}
                                  .dump()});
}

int WebSignInServer::port() const { return impl_->port; }

void WebSignInServer::set_code(std::string code) {
    std::lock_guard g(impl_->m);
    impl_->code = std::move(code);
}

void WebSignInServer::script(std::string path, Reply reply) {
    std::lock_guard g(impl_->m);
    impl_->scripted[std::move(path)] = std::move(reply);
}

void WebSignInServer::unscript(const std::string& path) {
    std::lock_guard g(impl_->m);
    impl_->scripted.erase(path);
}

void WebSignInServer::release() {
    {
        std::lock_guard g(impl_->m);
        // Changed under the mutex so that a handler about to sleep cannot miss the wake-up.
        ++impl_->epoch;
    }
    impl_->released.notify_all();
}

std::vector<Recorded> WebSignInServer::requests() const {
    std::lock_guard g(impl_->m);
    return impl_->log;
}

std::string WebSignInServer::session_cookie() const {
    std::lock_guard g(impl_->m);
    return impl_->cookie;
}

}  // namespace tb::testing
