#include "test_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <ctime>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "agent_server.hpp"
#include "b64.hpp"
#include "crypto.hpp"
#include "fake_links.hpp"
#include "fake_sharing.hpp"
#include "fake_teams.hpp"
#include "html_text.hpp"
#include "keywrap.hpp"
#include "presign.hpp"
#include "secrets_server.hpp"
#include "time.hpp"
#include "url.hpp"

namespace tb::testing {

using nlohmann::json;

// HTTP header names ignore case, so "content-type" finds "Content-Type". Where a header was sent
// twice, the first one recorded is returned.
std::optional<std::string> Recorded::header(std::string_view name) const {
    // The sizes are compared first because strncasecmp looks at no more than k.size() characters:
    // without that test a recorded "Accept" would match a search for "Accept-Encoding".
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    return std::nullopt;
}

namespace {

// Counts accepted connections: cpp-httplib hands each one to the queue.
class CountingQueue final : public httplib::TaskQueue {
public:
    // Holds a reference to the counter, which therefore has to outlive the queue. The server makes
    // the queue when it starts to listen, and the counter lives in Impl, whose thread is joined
    // before Impl goes.
    explicit CountingQueue(std::atomic<std::size_t>& accepts) : accepts_(accepts) {}
    void enqueue(std::function<void()> fn) override {
        // One task is one connection, not one request: five requests over a kept-alive connection
        // raise the counter by one.
        accepts_.fetch_add(1);
        pool_.enqueue(std::move(fn));
    }
    // Passed on so that the pool finishes and joins its workers; the thread that listens does not
    // return before that.
    void shutdown() override { pool_.shutdown(); }

private:
    std::atomic<std::size_t>& accepts_;
    // A worker stays with its connection as long as that is kept alive, so a held reply or a long
    // poll takes up one of the 32. A test that holds more connections than that makes the next one
    // wait in the queue.
    httplib::ThreadPool pool_{32};
};

// The argument counts random bytes, not characters: 12 bytes come out as 16 characters of base64,
// 6 bytes as 8.
std::string random_text(std::size_t bytes) { return b64::enc(crypto::random_bytes(bytes)); }

// Formats in UTC with zero-padded fields of fixed width. The emergency code relies on this: two
// such texts compare as strings in the same order as the times they stand for.
std::string rfc3339_at(std::time_t t) {
    std::tm tm{};
    // gmtime_r fills the caller's struct, where gmtime would share one static buffer between the
    // worker threads.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string now_rfc3339() { return rfc3339_at(std::time(nullptr)); }

// Returns an empty text both for a missing key and for one with an empty value, so callers can't
// tell these apart. When a key repeats, the last pair that form_decode yields wins.
std::string query_value(std::string_view query, std::string_view key) {
    std::string found;
    for (auto& [k, v] : url::form_decode(query))
        if (k == key) found = v;
    return found;
}

// A self-signed certificate for 127.0.0.1 and the given names, made fresh
// for each server.
std::pair<X509*, EVP_PKEY*> self_signed(const std::vector<std::string>& dns_names) {
    // Both the key and the certificate go to the caller, which has to free them.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour ago to one hour ahead. The past hour tolerates a client clock that runs
    // slightly behind; a server that lives longer than an hour presents an expired certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate its own authority: a
    // client can trust exactly this one by its PEM text.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The extension code reads its issuer and subject from this context; both are the certificate
    // itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::string names = "IP:127.0.0.1";
    for (const auto& dns : dns_names) names += ",DNS:" + dns;
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, names.c_str())) {
        // X509_add_ext stores a copy, so the extension made here is still ours to free.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and extensions set above; a later
    // change would invalidate it.
    X509_sign(cert, key, EVP_sha256());
    return {cert, key};
}

}  // namespace

// The server's whole state, kept on the heap so that the handler and the listening thread can hold
// a plain pointer to it. The options, the certificate and the port are set before that thread
// starts and stay as they are, so they are read without the mutex. The log, the scripts, the
// accounts and the other maps belong under it. The fakes are also handed to tests by reference,
// without this mutex.
struct TestServer::Impl {
    Options options;
    std::string certificate_pem;
    // Held through the base type because the constructor picks the plain or the TLS server.
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    // Atomic because the queue raises it without taking the mutex.
    std::atomic<std::size_t> accepts{0};

    // Mutable so that const accessors can lock it. It is not recursive: a method that runs under
    // it must not call a public method of TestServer that locks it again.
    mutable std::mutex m;
    std::condition_variable released_cv;
    // Counts releases. A waiter remembers the value it saw and goes on once it differs, so one
    // release frees those already waiting and later ones wait for the next, with no flag to reset.
    std::uint64_t release_epoch = 0;
    bool stopping = false;
    std::vector<Recorded> log;
    // Keyed by method and the exact target, query string included: a script for "/a" does not
    // answer "/a?x=1".
    std::map<std::pair<std::string, std::string>, Reply> scripted;
    // Targets whose scripted reply goes after its first use.
    std::set<std::pair<std::string, std::string>> once;

    // What one user owns on the server. The user id repeats the key in the accounts map, and
    // restore() fills it from there.
    struct Account {
        std::string user_id, email;
        std::optional<json> identity;
        bool travel_mode = false;
        std::string current_workspace_id;
        Vault vault;
        std::map<std::string, json> key_wraps;  // "recovery" or "passkey/<id>"
        std::map<std::string, json> push_tokens;  // registrations by token
    };
    // A std::map keeps its elements in place when others are added, so an Account pointer stays
    // good until that very account is erased or the map is replaced.
    std::map<std::string, Account> accounts;    // by user id
    // One account can have several tokens at once, one for each sign-in. Deleting the account
    // removes them, and restore() refuses a token whose user has no account.
    std::map<std::string, std::string> tokens;  // bearer token → user id
    // A device sign-in in progress. approved_user stays empty until a person confirms the user
    // code; the poll with the device code then takes the entry away.
    struct DeviceCode {
        std::string device_code, user_code;
        std::optional<std::string> approved_user;
    };
    std::vector<DeviceCode> device_codes;
    // A browser sign-in waiting for the application to collect it. The challenge is the encoded
    // SHA-256 of a verifier the application kept, so the token in the link alone does not complete
    // the sign-in.
    struct Handoff {
        std::string token, state, challenge, user_id;
    };
    std::vector<Handoff> handoffs;
    // Empty until presign_with() sets it; until then presign requests get 404.
    std::optional<store::S3Config> storage;
    // Buckets in the service's storage: owner user id by bucket id, and the
    // grants of each ({"grantee_user_id", "grantee_email", "created_at"}).
    std::map<std::string, std::string> buckets;
    // Kept under the same bucket ids as the owners, but in a map of its own: add_grant() can fill
    // an entry for an id that has no owner.
    std::map<std::string, json> grants;
    std::map<std::string, std::string> bucket_created;
    // Emergency relationships by id, the kit stored for each, and the synced
    // vaults ({"project", "envs"}) a grantee's access carries, by user id.
    std::map<std::string, json> contacts;
    std::map<std::string, std::string> kits;
    std::set<std::string> named_by_email;  // contacts made by POST, which follow the accounts
    std::map<std::string, json> synced;
    FakeTeams teams;
    SecretsApi secrets;
    AgentRequests agents;
    FakeSharing sharing;
    FakeLinks links;
    // May be empty. It is called with the mutex held, so it has to work from the document it
    // receives and not call back into the server.
    std::function<void(const json&)> changed;

    std::string base() const {
        return fmt_base(options.tls ? "https" : "http");
    }
    std::string fmt_base(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }

    // ---- helpers under the lock ----

    std::string sign_in(const std::string& email) {
        std::string user_id = "u-" + email;
        auto& a = accounts[user_id];
        a.user_id = user_id;
        a.email = email;
        std::string token = "tok-" + random_text(12);
        tokens[token] = user_id;
        return token;
    }

    // Expects a token that sign_in() has just stored; at() throws for any other.
    json auth_resp(const std::string& token) {
        const auto& a = accounts.at(tokens.at(token));
        return {{"token", token}, {"user_id", a.user_id}, {"email", a.email}};
    }

    // Finds the account behind the bearer token, or null when the header is missing, has another
    // scheme, or carries an unknown token. The pointer leads into the accounts map, so it may only
    // be used while the mutex is held; code that unlocks first copies the user id.
    Account* caller(const httplib::Request& req) {
        auto h = req.get_header_value("Authorization");
        if (!h.starts_with("Bearer ")) return nullptr;
        auto it = tokens.find(h.substr(7));
        if (it == tokens.end()) return nullptr;
        auto acc = accounts.find(it->second);
        return acc == accounts.end() ? nullptr : &acc->second;
    }

    static void reply(httplib::Response& res, int status, const json& body) {
        res.status = status;
        // A 204 has no body, so whatever was passed as one is dropped; callers give nullptr.
        if (status == 204) return;
        // With its charset cpp-httplib sends it as it is: it would brotli
        // every JSON reply at the highest quality, sealed vault data
        // included, which cost a load of syncs most of its time.
        res.set_content(body.dump(), "application/json; charset=utf-8");
    }
    // The message is for people to read, the code for the client to branch on.
    static void error(httplib::Response& res, int status, const std::string& msg, const std::string& code) {
        reply(res, status, {{"error", msg}, {"code", code}});
    }
    static void page(httplib::Response& res, int status, const std::string& body) {
        res.status = status;
        res.set_content("<!doctype html><meta charset=utf-8><title>Tambrel sign-in</title>" + body,
                        "text/html; charset=utf-8");
    }
    // Serves both the first visit and the retry: an empty problem gives the form with 200, any
    // other text goes above the form with 404. The problem is passed through html_text before it
    // goes into the markup.
    static void device_page(httplib::Response& res, const std::string& problem) {
        page(res, problem.empty() ? 200 : 404,
             (problem.empty() ? "" : "<p>" + html_text(problem) + "</p>") +
                 "<form action=\"/device/confirm\" method=get><p>The code Tambrel shows, and any e-mail address:</p>"
                 "<input name=user_code required autofocus> <input type=email name=email required> "
                 "<button>Sign In</button></form>");
    }

    void wait_release(std::unique_lock<std::mutex>& lk) {
        // Read before waiting and under the caller's lock, so a release that comes before the
        // thread sleeps still counts. The wait gives the mutex up, so other requests are served
        // meanwhile, and the state may have changed when it returns.
        auto epoch = release_epoch;
        released_cv.wait(lk, [&] { return stopping || release_epoch != epoch; });
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // The request is recorded before it is answered, so a test can see one whose reply is
        // still held.
        Recorded rec;
        rec.method = req.method;
        rec.target = req.target;
        for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
        rec.body = req.body;
        // Tells an empty body from none at all: a request with "Content-Length: 0" counts as
        // having one.
        rec.has_body = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
        std::unique_lock lk(m);
        log.push_back(rec);
        // Scripts come before every route and before the token check, so they can replace any
        // answer, and they leave the server's own state untouched.
        if (auto it = scripted.find({req.method, req.target}); it != scripted.end()) {
            // Copied because the entry may be erased on the next line, and because the wait below
            // gives up the mutex, when a test may replace or remove it.
            Reply r = it->second;
            // The once mark is used up here, before any wait, so a second request that arrives
            // while this one is held already gets the normal answer.
            if (once.erase(it->first)) scripted.erase(it);
            // Holds the status line and headers back as well, since the handler has not returned
            // yet. A stall in the body is arranged further down.
            if (r.stall == Reply::Stall::Head) wait_release(lk);
            res.status = r.status;
            for (const auto& [name, value] : r.headers) res.set_header(name, value);
            if (r.length == Reply::Length::Chunked) {
                // The provider runs after this function has returned, so the body is shared with
                // it rather than referenced. The same goes for the two providers below.
                auto body = std::make_shared<std::string>(r.body);
                res.set_chunked_content_provider(r.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
                    // In chunks of at most 16 KiB, as a streaming server would.
                    if (offset < body->size())
                        return sink.write(body->data() + offset, std::min<std::size_t>(body->size() - offset, 16384));
                    // Ends the chunked body properly. A body of 40000 bytes goes out as 16384,
                    // 16384 and 7232 bytes, and the fourth call comes here.
                    sink.done();
                    return true;
                });
            } else if (r.length == Reply::Length::Announced) {
                auto body = std::make_shared<std::string>(r.body);
                // The announced length goes out as Content-Length whatever the body's size. With
                // 100 announced and a body of 40 bytes, the client gets 40 bytes, then the
                // provider returns false and the connection closes early. This is how a test makes
                // a cut-off download.
                res.set_content_provider(r.announced, r.content_type,
                                         [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                             // The body, then a closed connection.
                                             if (offset >= body->size()) return false;
                                             return sink.write(body->data() + offset,
                                                               std::min(body->size() - offset, length));
                                         });
            } else if (r.stall == Reply::Stall::Body) {
                auto body = std::make_shared<std::string>(r.body);
                // Taken here, under the lock, and not in the provider: a release between the
                // reply's headers and its body then already counts, and the body is not held.
                auto epoch = release_epoch;
                res.set_content_provider(body->size(), r.content_type,
                                         [this, body, epoch](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             // The first call sends a single byte, so the client
                                             // has the headers and the start of the body before
                                             // the stall. The next call comes with offset 1 and
                                             // waits.
                                             if (offset == 0) return sink.write(body->data(), 1);
                                             std::unique_lock lk(m);
                                             released_cv.wait(lk, [&] { return stopping || release_epoch != epoch; });
                                             // Unlocked before the write, which can block on a
                                             // slow client and would otherwise hold up every other
                                             // request.
                                             lk.unlock();
                                             return sink.write(body->data() + offset, body->size() - offset);
                                         });
            } else if (!r.body.empty()) {
                res.set_content(r.body, r.content_type);
            }
            return;
        }
        if (std::string path = req.target.substr(0, req.target.find('?')); AgentRequests::owns(path)) {
            Account* me = caller(req);
            // The id is copied while the lock is held, since the account may be gone once it is
            // released. It stays empty for a request without a valid token; what to answer then is
            // left to the agents' own route.
            std::string user = me ? me->user_id : std::string();
            lk.unlock();
            return agent_route(user, path, req, res);
        }
        // Only a signed-in caller waits here. Without a valid token the request falls through to
        // route(), which answers 401.
        if (req.method == "GET" && req.target.substr(0, req.target.find('?')) == "/v1/mailbox/wait") {
            if (Account* me = caller(req)) {
                std::string user = me->user_id;
                lk.unlock();
                return mailbox_wait(user, req, res);
            }
        }
        route(req, res);
    }

    // GET /v1/mailbox/wait?kind=&since=: the messages of that kind created
    // after `since` (milliseconds), as soon as there are some or after a
    // short hold. Outside the server's lock, like the agents' long poll.
    void mailbox_wait(const std::string& user, const httplib::Request& req, httplib::Response& res) {
        // When the target has no question mark, npos + 1 wraps to 0 and the view is the whole
        // target rather than an empty one.
        auto query = std::string_view(req.target).substr(std::min(req.target.size(), req.target.find('?') + 1));
        std::string kind = query_value(query, "kind"), since_text = query_value(query, "since");
        std::int64_t since = 0;
        // from_chars stops at the first character that is no digit, so the end is checked too:
        // "12x" reads 12 but is refused, as is an empty text or a number beyond 64 bits.
        auto [end, ec] = std::from_chars(since_text.data(), since_text.data() + since_text.size(), since);
        if (since_text.empty() || ec != std::errc() || end != since_text.data() + since_text.size())
            return error(res, 400, "since is a whole number", "bad_request");
        auto newer = [&] {
            json list = json::array();
            for (const auto& m : sharing.mailbox(user)) {
                auto at = Time::parse(m.value("created_at", ""));
                // Strictly later: a message made exactly at `since` is left out, so a client can
                // pass the time of the last one it saw. One whose time can't be parsed is skipped.
                if (m.value("kind", "") == kind && at && at->unix_ms() > since) list.push_back(m);
            }
            return list;
        };
        // The hold is 200 milliseconds, looked at every 10. The mailbox is read before the
        // deadline is tested, so a request gets at least one look, and an empty array with status
        // 200 when nothing came.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        for (;;) {
            auto list = newer();
            if (!list.empty() || std::chrono::steady_clock::now() >= until) return reply(res, 200, list);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Outside the server's lock: the long poll waits there.
    void agent_route(const std::string& user, const std::string& path, const httplib::Request& req,
                     httplib::Response& res) {
        auto query = std::string_view(req.target).substr(std::min(req.target.size(), req.target.find('?') + 1));
        // An empty body is parsed as "null", since an empty text is not JSON. With exceptions off,
        // a malformed body becomes a discarded value instead of throwing.
        json body = json::parse(req.body.empty() ? "null" : req.body, nullptr, false);
        auto a = agents.route(user, req.method, path, query, body);
        reply(res, a.status, a.body);
    }

    void route(const httplib::Request& req, httplib::Response& res) {
        const std::string& method = req.method;
        std::string path = req.target.substr(0, req.target.find('?'));
        // Both an absent and a malformed body end up as something that is no object, so the
        // is_object() tests below turn them into a 400 without an exception.
        json body = json::parse(req.body.empty() ? "null" : req.body, nullptr, false);

        if (method == "POST" && path == "/v1/dev/login") {
            if (!body.is_object() || !body.contains("email")) return error(res, 400, "bad request", "bad_request");
            return reply(res, 200, auth_resp(sign_in(body["email"].get<std::string>())));
        }
        if (method == "POST" && path == "/v1/auth/device/start") {
            // The long device code stays with the waiting device; the short user code, 8
            // characters from 6 bytes, is the one a person types.
            DeviceCode dc{random_text(16), random_text(6), std::nullopt};
            device_codes.push_back(dc);
            return reply(res, 200,
                         {{"device_code", dc.device_code},
                          {"user_code", dc.user_code},
                          {"verify_url", base() + "/device"},
                          {"interval_secs", 5}});
        }
        if (method == "POST" && path == "/v1/auth/device/poll") {
            std::string code = body.is_object() ? body.value("device_code", "") : "";
            // Three outcomes: an unknown code gets 400, one not yet approved gets 428 and stays
            // for the next poll, and an approved one is removed and answered with a fresh token. A
            // second poll after success therefore gets 400.
            for (auto it = device_codes.begin(); it != device_codes.end(); ++it) {
                if (it->device_code != code) continue;
                if (!it->approved_user)
                    return error(res, 428, "waiting for the person to approve", "authorization_pending");
                auto email = accounts.at(*it->approved_user).email;
                device_codes.erase(it);
                return reply(res, 200, auth_resp(sign_in(email)));
            }
            return error(res, 400, "unknown or expired device code", "expired_token");
        }
        if (method == "GET" && path == "/v1/auth/web")
            return reply(res, 200,
                         {{"web_url", base()}, {"sign_in_url", base() + "/sign-in"}, {"activate_url", base() + "/activate"}});
        if (method == "GET" && path == "/sign-in") {
            auto query = req.target.substr(std::min(req.target.size(), req.target.find('?') + 1));
            auto link = web_link(query_value(query, "state"), query_value(query, "challenge"), query_value(query, "email"));
            if (!link) return error(res, 400, "bad sign-in request", "bad_request");
            res.status = 302;
            res.set_header("Location", *link);
            return;
        }
        if (method == "POST" && path == "/v1/auth/handoff/complete") {
            if (!body.is_object()) return error(res, 400, "bad request", "bad_request");
            for (auto it = handoffs.begin(); it != handoffs.end(); ++it) {
                // The token picks the hand-off, then the state and the verifier have to match it.
                // A mismatch leaves the entry in place, so a correct attempt can still follow;
                // success erases it, which makes the token good for one use.
                if (it->token != body.value("token", "")) continue;
                if (it->state != body.value("state", "")) return error(res, 400, "state mismatch", "invalid_grant");
                std::string verifier = body.value("verifier", "");
                // The challenge was sent when the sign-in began, the verifier only now. Whoever
                // hashes to the same text is the one that started it.
                if (b64::enc(crypto::sha256(verifier)) != it->challenge)
                    return error(res, 400, "the verifier does not match the challenge", "invalid_grant");
                auto email = accounts.at(it->user_id).email;
                handoffs.erase(it);
                return reply(res, 200, auth_resp(sign_in(email)));
            }
            return error(res, 400, "unknown hand-off token", "invalid_grant");
        }

        // The device-code page a browser opens: the code and an address
        // approve the waiting sign-in.
        if (method == "GET" && path == "/device") return device_page(res, "");
        if (method == "GET" && path == "/device/confirm") {
            const std::string code = req.get_param_value("user_code"), email = req.get_param_value("email");
            for (auto& dc : device_codes)
                if (!code.empty() && !email.empty() && dc.user_code == code) {
                    // sign_in() is called to create the account if needed. Its token is thrown
                    // away again, because the session belongs to the device that polls, which gets
                    // a token of its own.
                    std::string token = sign_in(email);
                    dc.approved_user = tokens.at(token);
                    tokens.erase(token);
                    return page(res, 200, "<p>Signed in as " + html_text(email) + ". You can go back to Tambrel.</p>");
                }
            return device_page(res, "No sign-in waits for that code.");
        }

        // The routes above work without a session. From here on a valid token is required, and
        // `me` is not null.
        Account* me = caller(req);
        if (!me) return error(res, 401, "unauthorized", "unauthorized");

        if (method == "POST" && path == "/v1/auth/logout") {
            // Skips the 7 characters of "Bearer ", which caller() has already found there. Only
            // this session ends; the account's other tokens stay.
            tokens.erase(req.get_header_value("Authorization").substr(7));
            return reply(res, 204, nullptr);
        }
        if (method == "POST" && path == "/v1/auth/device/approve") {
            std::string code = body.is_object() ? body.value("user_code", "") : "";
            for (auto& dc : device_codes)
                if (dc.user_code == code) {
                    dc.approved_user = me->user_id;
                    return reply(res, 204, nullptr);
                }
            return error(res, 404, "no such code", "not_found");
        }
        // A method not handled in this block falls through the remaining routes.
        if (path == "/v1/me") {
            if (method == "GET")
                return reply(res, 200,
                             {{"user_id", me->user_id},
                              {"email", me->email},
                              {"identity", me->identity ? *me->identity : json(nullptr)},
                              {"travel_mode", me->travel_mode},
                              {"current_workspace_id", me->current_workspace_id}});
            if (method == "PATCH") {
                if (!body.is_object()) return error(res, 400, "bad request", "bad_request");
                // A null, a missing key and any other value that is no string all clear the
                // current workspace.
                auto ws = body.value("current_workspace_id", json(nullptr));
                me->current_workspace_id = ws.is_string() ? ws.get<std::string>() : "";
                return reply(res, 204, nullptr);
            }
            if (method == "DELETE") {
                // Copied because me->user_id lives inside the account that is erased two lines
                // down; after that `me` must not be used. The sessions go too, so no token is left
                // pointing at a missing account.
                std::string id = me->user_id;
                std::erase_if(tokens, [&](const auto& t) { return t.second == id; });
                accounts.erase(id);
                return reply(res, 204, nullptr);
            }
        }
        if (method == "PUT" && path == "/v1/me/identity") {
            if (!body.is_object() || !body.contains("identity") || !body["identity"].is_object())
                return error(res, 400, "bad request", "bad_request");
            me->identity = body["identity"];
            return reply(res, 204, nullptr);
        }
        {
            auto query = req.target.substr(std::min(req.target.size(), req.target.find('?') + 1));
            // Without a question mark, npos + 1 wraps to 0 and substr returns the whole target;
            // this turns that into the empty query it stands for.
            if (query == req.target) query.clear();
            // The sharing fake is asked first and answers nothing for paths it does not own. It
            // gets the users, bucket owners and grants from here because it does not keep them
            // itself.
            if (auto a = sharing.route({me->user_id, method, path, query, body}, directory(), {buckets, grants}))
                return reply(res, a->status, a->body);
        }
        if (method == "GET" && path.starts_with("/v1/users/")) {
            std::string id = url::percent_decode(path.substr(10));
            auto it = accounts.find(id);
            // An account that has not registered an identity looks like an unknown user.
            if (it == accounts.end() || !it->second.identity) return error(res, 404, "no such user", "not_found");
            return reply(res, 200, {{"user_id", it->second.user_id}, {"email", it->second.email}, {"identity", *it->second.identity}});
        }
        if (path == "/v1/vault") {
            if (method == "GET") return reply(res, 200, vault_json(me->vault));
            if (method == "PUT") {
                // body is not const here, so operator[] on a missing key adds a null, which fails
                // the type test and gives the 400.
                if (!body.is_object() || !body["expected_version"].is_number_integer() || !body["blob"].is_string())
                    return error(res, 400, "bad request", "bad_request");
                // Optimistic locking: at version 3, a write that expects 3 is stored as version 4.
                // A second device that also expected 3 now gets 409 and has to read the vault
                // again before it writes.
                if (body["expected_version"].get<std::int64_t>() != me->vault.version)
                    return error(res, 409, "the vault changed meanwhile", "version_conflict");
                me->vault.version += 1;
                me->vault.blob = body["blob"].get<std::string>();
                return reply(res, 200, vault_json(me->vault));
            }
        }
        // Asked before the account's own secrets API, so where both could answer a path, the
        // team's answer is the one sent.
        if (auto a = teams.vault_route(me->user_id, method, path, body)) return reply(res, a->status, a->body);
        if (auto a = secrets.route(me->user_id, method, path, body,
                                   req.target.find('?') == std::string::npos ? std::string()
                                                                             : req.target.substr(req.target.find('?') + 1)))
            return reply(res, a->status, a->body);
        if (method == "POST" && path.starts_with("/v1/links/") && path.ends_with("/presign")) {
            // Cuts off the 10 characters of "/v1/links/" and the 8 of "/presign":
            // "/v1/links/ab/presign" has 20, which leaves 2, "ab".
            std::string id = path.substr(10, path.size() - 10 - 8);
            // A link of another account gets the same 404 as one that does not exist.
            if (links.owner(id) != me->user_id) return error(res, 404, "no such link", "not_found");
            return presign("links/" + id, body, res);
        }
        if (auto a = links.route(me->user_id, method, path, body)) return reply(res, a->status, a->body);
        // Has to stand before the general bucket route, which knows no "/presign" and would refuse
        // the request.
        if (method == "POST" && path.starts_with("/v1/buckets/") && path.ends_with("/presign"))
            return presign(path.substr(12, path.size() - 12 - 8), body, res);
        if (path == "/v1/buckets" || path.starts_with("/v1/buckets/")) return bucket(*me, method, path, body, res);
        if (path == "/v1/emergency" || path.starts_with("/v1/emergency/")) return emergency(*me, method, path, body, res);
        if (path == "/v1/key-wraps" && method == "GET") {
            json list = json::array();
            // The list gives up the map's keys; each wrap still names its kind and credential id.
            for (const auto& [k, w] : me->key_wraps) list.push_back(w);
            return reply(res, 200, list);
        }
        if (path.starts_with("/v1/key-wraps/")) return key_wrap(*me, method, path.substr(14), body, res);
        if (method == "PUT" && path == "/v1/push-tokens") {
            if (!body.is_object() || !body["token"].is_string()) return error(res, 400, "bad request", "bad_request");
            // Keyed by the token, so registering the same one again replaces the earlier
            // registration instead of adding a second.
            me->push_tokens[body["token"].get<std::string>()] = body;
            return reply(res, 204, nullptr);
        }
        if (method == "DELETE" && path.starts_with("/v1/push-tokens/")) {
            me->push_tokens.erase(path.substr(16));
            return reply(res, 204, nullptr);
        }
        auto query = req.target.substr(std::min(req.target.size(), req.target.find('?') + 1));
        // The team fake does not see the accounts map; it gets the caller's details and a lookup
        // that returns a user's identity, or none. The lookup reads the map without locking, so it
        // may only be called during this request.
        const FakeTeams::Caller team_caller{me->user_id, me->email, me->current_workspace_id,
                                            [this](const std::string& id) -> std::optional<json> {
                                                auto it = accounts.find(id);
                                                return it == accounts.end() ? std::nullopt : it->second.identity;
                                            }};
        // The last of the routes: what no one has answered by now gets the 404 below, which names
        // the method and path to help with a failing test.
        if (auto a = teams.route(team_caller, method, path, query, body))
            return reply(res, a->status, a->body);
        error(res, 404, "no route for " + method + " " + path, "not_found");
    }

    void presign(const std::string& bucket, const json& body, httplib::Response& res) {
        if (!storage) return error(res, 404, "no storage for buckets", "not_found");
        if (!body.is_object() || !body.contains("ops") || !body["ops"].is_array())
            return error(res, 400, "bad request", "bad_request");
        auto config = *storage;
        // Adds the bucket's own folder to the configured prefix, so signed requests for bucket
        // "b1" stay below a prefix that ends in "b1/". The copy made above keeps the stored
        // configuration unchanged.
        config.prefix = store::normalise_prefix(config.prefix) + bucket + "/";
        auto signer = store::LocalSigner::make(config, store::LocalSigner::store_expiry);
        if (!signer) return error(res, 500, signer.error().text(), "internal");
        json requests = json::array();
        for (const auto& o : body["ops"]) {
            // One operation that can't be read refuses the whole batch, since the reply is only
            // written after the loop. The signed requests come back in the order of the
            // operations.
            auto op = ::tb::json::from_value<store::S3Op>(o);
            if (!op) return error(res, 400, op.error().text(), "bad_request");
            requests.push_back(::tb::json::to_value(signer->sign_one(*op)));
        }
        reply(res, 200, {{"requests", requests}});
    }

    void bucket(const Account& me, const std::string& method, const std::string& path, const json& body,
                httplib::Response& res) {
        if (method == "POST" && path == "/v1/buckets") {
            if (!body.is_object() || !body["bucket_id"].is_string()) return error(res, 400, "bad request", "bad_request");
            std::string id = body["bucket_id"];
            // The client picks the id, and an id in use is refused even when the caller owns that
            // bucket.
            if (buckets.contains(id)) return error(res, 409, "bucket exists", "conflict");
            buckets[id] = me.user_id;
            grants[id] = json::array();
            bucket_created[id] = now_rfc3339();
            return reply(res, 200, bucket_info(id));
        }
        // For "/v1/buckets/b1/grants" the rest is "b1/grants", which splits into the id "b1" and
        // the tail "/grants". Without a second slash the tail is empty, and a path with nothing
        // after the 12-character prefix gives an empty id.
        std::string rest = path.size() > 12 ? path.substr(12) : "";
        std::string id = rest.substr(0, rest.find('/'));
        std::string tail = rest.substr(id.size());
        auto it = buckets.find(id);
        if (it == buckets.end()) return error(res, 404, "no such bucket", "not_found");
        // Only the owner gets past this; the grants give no access to these routes.
        if (it->second != me.user_id) return error(res, 403, "not your bucket", "forbidden");
        if (method == "DELETE" && tail.empty()) {
            buckets.erase(it);
            grants.erase(id);
            return reply(res, 204, nullptr);
        }
        if (method == "GET" && tail == "/grants") return reply(res, 200, grants[id]);
        error(res, 404, "no route for " + method + " " + path, "not_found");
    }

    json bucket_info(const std::string& id) {
        // Expects a bucket that exists, as at() throws otherwise. The size is reported as 0
        // because uploads go to the storage directly and are not counted here.
        return {{"bucket_id", id},
                {"owner_user_id", buckets.at(id)},
                {"role", "owner"},
                {"bytes_used", 0},
                {"created_at", bucket_created.contains(id) ? bucket_created[id] : now_rfc3339()}};
    }

    // A contact named by e-mail gains the grantee's user id once that
    // account exists, and its identity once registered; a waiting request
    // whose time has come is granted. Seeded contacts stay as seeded.
    void refresh_contacts() {
        for (auto& [id, c] : contacts) {
            // Contacts seeded through add_contact() are skipped, so a test can hold one in a state
            // of its choice, even one whose waiting time is over.
            if (!named_by_email.contains(id)) continue;
            // The steps run in the order in which they build on each other: once the user id is
            // found here, the identity can be copied in the same pass.
            if (!c.contains("grantee_user_id") || c["grantee_user_id"].is_null()) {
                for (const auto& [user, a] : accounts)
                    if (a.email == c.value("email", "")) {
                        c["grantee_user_id"] = user;
                        // Only an invited contact becomes ready; any later status is kept.
                        if (c.value("status", "") == "invited") c["status"] = "ready";
                    }
            }
            if (c.contains("grantee_user_id") && c["grantee_user_id"].is_string() &&
                (!c.contains("identity") || c["identity"].is_null())) {
                auto acc = accounts.find(c["grantee_user_id"].get<std::string>());
                // Copied once. The test above leaves a contact that already has an identity alone,
                // so a grantee's later change of identity does not show up here.
                if (acc != accounts.end() && acc->second.identity) c["identity"] = *acc->second.identity;
            }
            // Both times have the same fixed format in UTC, so comparing the texts compares the
            // times: "09:59:59" sorts before "10:00:00".
            if (c.value("status", "") == "waiting" && c.value("approves_at", json()).is_string() &&
                c["approves_at"].get<std::string>() <= now_rfc3339())
                c["status"] = "granted";
        }
    }

    void emergency(const Account& me, const std::string& method, const std::string& path, const json& body,
                   httplib::Response& res) {
        // Time passes for contacts only when an emergency request comes in. TestServer::contact()
        // returns what is stored, so a wait that has run out still reads "waiting" there until the
        // next such request.
        refresh_contacts();
        if (method == "POST" && path == "/v1/emergency") {
            if (!body.is_object() || !body["email"].is_string() || !body["wait_days"].is_number_integer())
                return error(res, 400, "bad request", "bad_request");
            std::string id = "em-" + random_text(9);
            contacts[id] = {{"id", id},
                            {"grantor_user_id", me.user_id},
                            {"grantor_email", me.email},
                            {"email", body["email"]},
                            {"wait_days", body["wait_days"]},
                            {"status", "invited"},
                            {"sealed", false},
                            {"created_at", now_rfc3339()},
                            {"grantor_last_active", now_rfc3339()}};
            // Has to come before the refresh, which skips ids that are not in this set. The
            // refresh then lets the reply already say "ready" when the address belongs to an
            // account.
            named_by_email.insert(id);
            refresh_contacts();
            return reply(res, 200, contacts[id]);
        }
        if (method == "GET" && path == "/v1/emergency") {
            json trusted = json::array(), trusted_by = json::array();
            for (const auto& [id, c] : contacts) {
                if (c.value("grantor_user_id", "") == me.user_id) trusted.push_back(c);
                // The default is a JSON null rather than a text, because value() with a text would
                // throw for a stored null. A null equals no user id, so an invitation still open
                // matches nobody.
                if (c.value("grantee_user_id", json()) == me.user_id) trusted_by.push_back(c);
            }
            return reply(res, 200, {{"trusted", trusted}, {"trusted_by", trusted_by}});
        }
        std::string rest = path.substr(14);
        auto slash = rest.find('/');
        // Split at the slash first and decoded afterwards, so an encoded slash inside the id does
        // not end it.
        std::string id = url::percent_decode(rest.substr(0, slash));
        std::string tail = slash == std::string::npos ? "" : rest.substr(slash);
        auto it = contacts.find(id);
        if (it == contacts.end()) return error(res, 404, "no such contact", "not_found");
        json& c = it->second;
        bool grantor = c.value("grantor_user_id", "") == me.user_id;
        bool grantee = c.value("grantee_user_id", json()) == me.user_id;
        // Being the grantee is not enough: the status has to be "granted" as well. The routes at
        // the end of this function depend on it.
        bool granted = grantee && c.value("status", "") == "granted";
        if (method == "DELETE" && tail.empty()) {
            if (!grantor && !grantee) return error(res, 403, "not your contact", "forbidden");
            // Either side may end the relationship. `c` refers into the erased entry and must not
            // be used after this; the kit goes with the contact.
            contacts.erase(it);
            kits.erase(id);
            return reply(res, 204, nullptr);
        }
        if (method == "POST" && (tail == "/request" || tail == "/approve" || tail == "/reject")) {
            // The grantee asks; the grantor approves or rejects.
            if (!(tail == "/request" ? grantee : grantor)) return error(res, 403, "not your contact", "forbidden");
            std::string status = c.value("status", "");
            if (tail == "/request") {
                // The states run from "ready" to "waiting" to "granted", and a rejection leads
                // back to "ready". A second request while one is waiting gets 409, so it can't
                // restart the clock.
                if (status != "ready") return error(res, 409, "the contact is " + status, "conflict");
                std::time_t now = std::time(nullptr);
                c["status"] = "waiting";
                c["requested_at"] = rfc3339_at(now);
                // A wait of 2 days gives now + 172800 seconds. A contact without "wait_days" waits
                // 7 days, and one with 0 is granted at the next refresh. The multiplication is
                // done in time_t, which is wider than int on common 64-bit platforms.
                c["approves_at"] = rfc3339_at(now + c.value("wait_days", 7) * std::time_t{86400});
            } else {
                if (status != "waiting") return error(res, 409, "nothing was requested", "conflict");
                c["status"] = tail == "/approve" ? "granted" : "ready";
                // The times are removed so that the contact looks as it did before the request. An
                // approval keeps them.
                if (tail == "/reject") {
                    c.erase("requested_at");
                    c.erase("approves_at");
                }
            }
            return reply(res, 200, c);
        }
        if (method == "PUT" && tail == "/kit") {
            if (!grantor) return error(res, 403, "not your contact", "forbidden");
            if (!body.is_object() || !body["kit"].is_string()) return error(res, 400, "bad request", "bad_request");
            // A new kit replaces the old one, at any status.
            kits[id] = body["kit"].get<std::string>();
            c["sealed"] = true;
            return reply(res, 200, c);
        }
        // What follows is for a grantee with granted access; the grantor gets 403 here too.
        if (!granted) return error(res, 403, "access is not granted", "forbidden");
        if (method == "GET" && tail == "/access") {
            std::string owner = c["grantor_user_id"];
            auto acc = accounts.find(owner);
            // The grantee needs the grantor's identity as well as the kit, so the absence of
            // either gives 404.
            if (acc == accounts.end() || !acc->second.identity || !kits.contains(id))
                return error(res, 404, "no kit", "not_found");
            json owned = json::array();
            for (const auto& [bucket, bucket_owner] : buckets)
                if (bucket_owner == owner) owned.push_back(bucket_info(bucket));
            // Vaults set through set_synced() take precedence over those in the secrets API, which
            // are used only when the test has set none for this user.
            return reply(res, 200,
                         {{"grantor_user_id", owner},
                          {"grantor_email", acc->second.email},
                          {"grantor_identity", *acc->second.identity},
                          {"kit", kits[id]},
                          {"projects", synced.contains(owner) ? synced[owner] : synced_through_secrets(owner)},
                          {"buckets", std::move(owned)}});
        }
        if (method == "POST" && tail.starts_with("/buckets/") && tail.ends_with("/presign")) {
            // Cuts the 9 characters of "/buckets/" and the 8 of "/presign": "/buckets/b1/presign"
            // has 19, which leaves "b1".
            std::string bucket = tail.substr(9, tail.size() - 9 - 8);
            auto owned = buckets.find(bucket);
            if (owned == buckets.end() || owned->second != c.value("grantor_user_id", ""))
                return error(res, 403, "not a bucket of the grantor", "forbidden");
            // A grantee reads; the service signs nothing else for it.
            if (body.is_object() && body["ops"].is_array())
                for (const auto& op : body["ops"]) {
                    // Checked before presign(), which signs whatever operation it can read. A
                    // single write among several reads refuses the whole request.
                    std::string kind = op.is_object() ? op.value("op", "") : "";
                    if (kind != "get" && kind != "head" && kind != "list")
                        return error(res, 403, "emergency access is read-only", "forbidden");
                }
            return presign(bucket, body, res);
        }
        error(res, 404, "no route for " + method + " " + path, "not_found");
    }

    // The grantor's vaults as its devices synced them, in the access reply's form.
    json synced_through_secrets(const std::string& owner) const {
        // Built from a copy of the owner's vaults, so the reply does not follow later changes. An
        // owner without vaults gives an empty array.
        json out = json::array();
        for (const auto& [id, p] : secrets.projects(owner)) {
            json envs = json::array();
            for (const auto& [env, s] : p.envs) envs.push_back(SecretsApi::slot_info(env, s));
            out.push_back({{"project", SecretsApi::project_info(id, p)}, {"envs", std::move(envs)}});
        }
        return out;
    }

    // Accounts with an identity, as user lookups show them.
    FakeSharing::Directory directory() {
        // The closures read the accounts map without locking, so the directory may only be used
        // during the request it was made for, while the mutex is held.
        auto show = [](const Account& a) -> std::optional<json> {
            if (!a.identity) return std::nullopt;
            return json{{"user_id", a.user_id}, {"email", a.email}, {"identity", *a.identity}};
        };
        return {[this, show](const std::string& id) -> std::optional<json> {
                    auto it = accounts.find(id);
                    return it == accounts.end() ? std::nullopt : show(it->second);
                },
                [this, show](const std::string& email) -> std::optional<json> {
                    // Compares the address exactly, case included. An account without an identity
                    // is reported as none, as if it did not exist.
                    for (const auto& [id, a] : accounts)
                        if (a.email == email) return show(a);
                    return std::nullopt;
                }};
    }

    // A vault that was never written shows a null blob. restore() reads this same form back.
    static json vault_json(const Vault& v) {
        return {{"version", v.version}, {"blob", v.blob ? json(*v.blob) : json(nullptr)}};
    }

    void key_wrap(Account& me, const std::string& method, const std::string& rest, const json& body,
                  httplib::Response& res) {
        std::string kind, cred;
        if (rest == "recovery") {
            kind = "recovery";
        } else if (rest.starts_with("passkey/") && rest.size() > 8) {
            // The path has to carry something after "passkey/": with its 8 characters alone it
            // gets 404.
            kind = "passkey";
            cred = rest.substr(8);
        } else {
            return error(res, 404, "no such key wrap", "not_found");
        }
        // The same spelling as in the path, "recovery" or "passkey/" and the credential id, so an
        // account has one recovery wrap and one for each passkey.
        std::string slot = kind == "recovery" ? kind : "passkey/" + cred;
        if (method == "GET") {
            auto it = me.key_wraps.find(slot);
            if (it == me.key_wraps.end()) return error(res, 404, "no such key wrap", "not_found");
            return reply(res, 200, it->second);
        }
        if (method == "DELETE") {
            // Answers 204 whether or not there was such a wrap, so a delete can be repeated.
            me.key_wraps.erase(slot);
            return reply(res, 204, nullptr);
        }
        if (method != "PUT") return error(res, 405, "method not allowed", "method_not_allowed");
        if (!body.is_object() || !body["wrapped"].is_string() || !body["sig"].is_string())
            return error(res, 400, "bad request", "bad_request");
        // Without an identity there is no key to check the signature with.
        if (!me.identity) return error(res, 409, "the account has no identity", "no_identity");
        std::string wrapped = body["wrapped"];
        auto pk = b64::dec(me.identity->value("ed25519", ""));
        auto sig = b64::dec(body["sig"].get<std::string>());
        // The signed text covers the kind and the credential id besides the wrapped key, so a
        // signature made for one slot does not verify for another.
        std::string signed_text = keywrap::key_wrap_signing_bytes(kind, cred, wrapped);
        // The sizes are tested first because libsodium takes bare pointers and reads 32 bytes of
        // key and 64 of signature whatever was decoded; the order of the conditions matters.
        if (!pk || pk->size() != crypto_sign_PUBLICKEYBYTES || !sig || sig->size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(signed_text.data()),
                                        signed_text.size(), pk->data()) != 0)
            return error(res, 400, "the key wrap is not signed by the account identity", "bad_signature");
        // A PUT to a slot in use replaces the wrap and gives it a new creation time.
        me.key_wraps[slot] = {{"kind", kind}, {"credential_id", cred}, {"wrapped", wrapped}, {"created_at", now_rfc3339()}};
        reply(res, 204, nullptr);
    }

    // ---- the state that outlives a request, under the lock ----

    json state() const {
        // Holds what a restarted server needs. Scripts, the request log, open device codes and
        // hand-offs, the storage configuration and the other fakes are not in it, and restore()
        // leaves those as they are. A new member has to be added here and in restore() alike.
        json saved_accounts = json::object();
        for (const auto& [id, a] : accounts)
            saved_accounts[id] = {{"email", a.email},
                                  {"identity", a.identity ? *a.identity : json(nullptr)},
                                  {"travel_mode", a.travel_mode},
                                  {"current_workspace_id", a.current_workspace_id},
                                  {"vault", vault_json(a.vault)},
                                  {"key_wraps", a.key_wraps},
                                  {"push_tokens", a.push_tokens}};
        return {{"accounts", std::move(saved_accounts)},
                {"tokens", tokens},
                {"buckets", buckets},
                {"grants", grants},
                {"bucket_created", bucket_created},
                {"contacts", contacts},
                {"kits", kits},
                {"named_by_email", named_by_email},
                {"synced", synced},
                {"secrets", secrets.state()}};
    }

    // Throws nlohmann::json's errors on a document state() did not make;
    // nothing is replaced before all of it is read.
    void restore(const json& saved) {
        std::map<std::string, Account> read;
        for (const auto& [id, a] : saved.at("accounts").items()) {
            // The user id is not saved on its own; it is the key.
            Account& account = read[id];
            account.user_id = id;
            account.email = a.at("email").get<std::string>();
            if (!a.at("identity").is_null()) account.identity = a.at("identity");
            account.travel_mode = a.at("travel_mode").get<bool>();
            account.current_workspace_id = a.at("current_workspace_id").get<std::string>();
            const json& v = a.at("vault");
            account.vault.version = v.at("version").get<std::int64_t>();
            if (!v.at("blob").is_null()) account.vault.blob = v.at("blob").get<std::string>();
            account.key_wraps = a.at("key_wraps").get<std::map<std::string, json>>();
            account.push_tokens = a.at("push_tokens").get<std::map<std::string, json>>();
        }
        auto read_tokens = saved.at("tokens").get<std::map<std::string, std::string>>();
        auto read_buckets = saved.at("buckets").get<std::map<std::string, std::string>>();
        auto read_grants = saved.at("grants").get<std::map<std::string, json>>();
        auto read_created = saved.at("bucket_created").get<std::map<std::string, std::string>>();
        auto read_contacts = saved.at("contacts").get<std::map<std::string, json>>();
        auto read_kits = saved.at("kits").get<std::map<std::string, std::string>>();
        auto read_named = saved.at("named_by_email").get<std::set<std::string>>();
        auto read_synced = saved.at("synced").get<std::map<std::string, json>>();
        // The other code looks accounts up by a token's user and may throw if there is none, so a
        // document with such a token is refused.
        for (const auto& [token, user] : read_tokens)
            if (!read.contains(user)) throw std::runtime_error("a session of no account");
        // Comes after everything else has been read and before the first assignment, since it can
        // throw too: if it does, the maps below still hold their old contents.
        secrets.restore(saved.at("secrets"));
        accounts = std::move(read);
        tokens = std::move(read_tokens);
        buckets = std::move(read_buckets);
        grants = std::move(read_grants);
        bucket_created = std::move(read_created);
        contacts = std::move(read_contacts);
        kits = std::move(read_kits);
        named_by_email = std::move(read_named);
        synced = std::move(read_synced);
    }

    std::optional<std::string> web_link(const std::string& state, const std::string& challenge, const std::string& email) {
        if (state.empty() || challenge.empty() || email.empty()) return std::nullopt;
        // Signing in creates the account when needed; the token is dropped again because the
        // session is only handed out by the hand-off request. Needs the mutex held.
        std::string token = sign_in(email);
        std::string user_id = tokens.at(token);
        tokens.erase(token);
        Handoff h{"ho-" + random_text(16), state, challenge, user_id};
        handoffs.push_back(h);
        // The state goes back to the application, which can match the link to the sign-in it
        // began.
        return "tambrel://signed-in?state=" + state + "&token=" + h.token;
    }
};

TestServer::TestServer() : TestServer(Options{}) {}

// When it returns, the server is accepting connections, so a test can send its first request at
// once. Throws when libsodium or the port is not available.
TestServer::TestServer(Options options) : impl_(std::make_unique<Impl>()) {
    // Ties the team fake to the secrets store of the same server before any request can arrive, so
    // both routes work on one set of vaults.
    impl_->teams.keep_vaults_in(impl_->secrets);
    // A result of 1 only means that libsodium was already running, so a second server in the same
    // process is fine.
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    impl_->options = options;
    if (options.tls) {
        auto [cert, key] = self_signed(options.dns_names);
        if (BIO* out = BIO_new(BIO_s_mem())) {
            PEM_write_bio_X509(out, cert);
            char* data = nullptr;
            const long size = BIO_get_mem_data(out, &data);
            // The data pointer belongs to the BIO, so the text is copied before the BIO is freed.
            impl_->certificate_pem.assign(data, static_cast<std::size_t>(size));
            BIO_free(out);
        }
        impl_->server = std::make_unique<httplib::SSLServer>(cert, key);
        // The TLS context keeps its own references to both, so ours are dropped here.
        X509_free(cert);
        EVP_PKEY_free(key);
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    auto& s = *impl_->server;
    Impl* impl = impl_.get();
    // The server takes ownership of the queue it is given.
    s.new_task_queue = [impl] { return new CountingQueue(impl->accepts); };
    s.set_keep_alive_max_count(options.keep_alive_requests);
    // An idle connection is closed after two seconds, which also frees its worker.
    s.set_keep_alive_timeout(2);
    s.set_tcp_nodelay(true);
    auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
        if (req.method == "GET") return;
        // Locked anew, since handle() has released the mutex by now. Other requests may have come
        // in between, so the callback gets the current state, not exactly the one this request
        // left.
        std::lock_guard g(impl->m);
        // Runs after any request that is not a GET, refused and scripted ones included, so the
        // state it gets may be unchanged.
        if (impl->changed) impl->changed(impl->state());
    };
    // One pattern takes every path; telling the paths apart is left to Impl, so that scripts and
    // the log see unknown ones as well.
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    // Port 0 asks the system for a free one. bind_to_any_port returns a negative number when it
    // fails, and a fixed port that can't be had is mapped to -1, so one test covers both.
    impl_->port = options.port ? (s.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                               : s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the test server could not bind");
    // listen_after_bind blocks until stop() is called, hence the thread of its own.
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so wait for it.
    while (!s.is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
    {
        std::lock_guard g(impl_->m);
        // Set under the mutex so that a waiter can't test the old value and then sleep through the
        // notification.
        impl_->stopping = true;
    }
    impl_->released_cv.notify_all();
    // Held replies and agent polls are ended before the server stops, because the join waits for
    // the workers, and these for their handlers.
    impl_->agents.stop();
    impl_->server->stop();
    impl_->thread.join();
}

// No lock is needed here or for the port: both are fixed before the constructor returns.
std::string TestServer::base() const { return impl_->base(); }
int TestServer::port() const { return impl_->port; }

std::vector<Recorded> TestServer::requests() const {
    std::lock_guard g(impl_->m);
    // Returns a copy, so the test can go through it while further requests arrive.
    return impl_->log;
}

// With an empty log the test is marked as failed and goes on with an empty record, instead of
// reading past the end of the vector.
Recorded TestServer::last() const {
    std::lock_guard g(impl_->m);
    if (impl_->log.empty()) {
        ADD_FAILURE() << "the test server saw no request";
        return {};
    }
    return impl_->log.back();
}

std::size_t TestServer::request_count() const {
    std::lock_guard g(impl_->m);
    return impl_->log.size();
}

// Counts connections over the server's whole life; clear_requests() does not reset it. Compared
// with request_count() it shows whether a client reused its connection.
std::size_t TestServer::accepts() const { return impl_->accepts.load(); }

void TestServer::clear_requests() {
    std::lock_guard g(impl_->m);
    impl_->log.clear();
}

// Empty for a server without TLS. A test gives this text to its client as the authority to trust.
std::string TestServer::certificate_pem() const { return impl_->certificate_pem; }

void TestServer::script(std::string method, std::string target, Reply reply) {
    std::lock_guard g(impl_->m);
    // A mark left by script_once() would make this reply vanish after one use. It is erased first
    // because the next line moves the two texts away.
    impl_->once.erase({method, target});
    impl_->scripted[{std::move(method), std::move(target)}] = std::move(reply);
}

// There is one reply for each method and target, not a queue: a second call before the first reply
// is used replaces it.
void TestServer::script_once(std::string method, std::string target, Reply reply) {
    std::lock_guard g(impl_->m);
    impl_->once.insert({method, target});
    impl_->scripted[{std::move(method), std::move(target)}] = std::move(reply);
}

void TestServer::unscript(const std::string& method, const std::string& target) {
    std::lock_guard g(impl_->m);
    impl_->scripted.erase({method, target});
    impl_->once.erase({method, target});
}

// Frees the replies held at this moment, both those stalled before the headers and those stalled
// in the body. Calling it early has no effect on a request that starts to wait later.
void TestServer::release() {
    {
        std::lock_guard g(impl_->m);
        impl_->release_epoch++;
    }
    impl_->released_cv.notify_all();
}

// Returns a bearer token, not the user id; user_of() gives the id for it. For an address that
// already has an account this is simply another session.
std::string TestServer::add_account(const std::string& email) {
    std::lock_guard g(impl_->m);
    return impl_->sign_in(email);
}

std::optional<std::string> TestServer::user_of(const std::string& token) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->tokens.find(token);
    if (it == impl_->tokens.end()) return std::nullopt;
    return it->second;
}

// Gives none both for an unknown user and for one without a registered identity.
std::optional<nlohmann::json> TestServer::identity_of(const std::string& user_id) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->accounts.find(user_id);
    if (it == impl_->accounts.end()) return std::nullopt;
    return it->second.identity;
}

// Does what the confirm page does, without a browser: the account is made if needed and the extra
// token dropped, so the device gets its own when it next polls. False when no sign-in waits with
// that code.
bool TestServer::approve_device(const std::string& user_code, const std::string& email) {
    std::lock_guard g(impl_->m);
    for (auto& dc : impl_->device_codes)
        if (dc.user_code == user_code) {
            std::string token = impl_->sign_in(email);
            dc.approved_user = impl_->tokens.at(token);
            impl_->tokens.erase(token);
            return true;
        }
    return false;
}

// Plays the browser's part: reads state and challenge from the address the application would open
// and returns the link that leads back to it. The e-mail passed here is used, not one in the
// address. None when there is no query or one of the values is empty.
std::optional<std::string> TestServer::web_sign_in(const std::string& sign_in_url, const std::string& email) {
    auto q = sign_in_url.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string_view query = std::string_view(sign_in_url).substr(q + 1);
    std::lock_guard g(impl_->m);
    return impl_->web_link(query_value(query, "state"), query_value(query, "challenge"), email);
}

TestServer::Vault TestServer::vault_of(const std::string& user_id) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->accounts.find(user_id);
    // An unknown user gives a default vault, which looks like that of an account that has not
    // written one.
    return it == impl_->accounts.end() ? Vault{} : it->second.vault;
}

void TestServer::add_contact(const nlohmann::json& contact) {
    std::lock_guard g(impl_->m);
    // Throws without an "id", and replaces a contact that has the same one.
    impl_->contacts[contact.at("id").get<std::string>()] = contact;
}

void TestServer::update_contact(const std::string& id, const nlohmann::json& changes) {
    std::lock_guard g(impl_->m);
    // Merges the top-level keys only: {"status": "granted"} changes the status and leaves the
    // others, while a nested object is replaced whole. Throws for an unknown id.
    impl_->contacts.at(id).update(changes);
}

nlohmann::json TestServer::contact(const std::string& id) const {
    std::lock_guard g(impl_->m);
    return impl_->contacts.at(id);
}

std::optional<std::string> TestServer::kit_of(const std::string& id) const {
    std::lock_guard g(impl_->m);
    auto it = impl_->kits.find(id);
    return it == impl_->kits.end() ? std::nullopt : std::optional(it->second);
}

// Replaces the user's vaults in emergency access replies. Once set, even an empty array hides what
// the secrets API holds for that user.
void TestServer::set_synced(const std::string& user_id, const nlohmann::json& projects) {
    std::lock_guard g(impl_->m);
    impl_->synced[user_id] = projects;
}

// The reference is good as long as the server lives. The server's mutex is not held while the test
// uses it, and the same goes for the other fakes returned below.
FakeTeams& TestServer::teams() { return impl_->teams; }

std::optional<std::string> TestServer::bucket_owner(const std::string& bucket_id) const {
    std::lock_guard lk(impl_->m);
    auto it = impl_->buckets.find(bucket_id);
    if (it == impl_->buckets.end()) return std::nullopt;
    return it->second;
}

void TestServer::add_grant(const std::string& bucket_id, const nlohmann::json& grant) {
    std::lock_guard lk(impl_->m);
    // The first grant for an unknown id creates its entry, and push_back turns the null found
    // there into an array. It gives the bucket no owner, so the bucket routes still answer 404 for
    // such an id.
    impl_->grants[bucket_id].push_back(grant);
}
SecretsApi& TestServer::secrets() { return impl_->secrets; }
AgentRequests& TestServer::agents() { return impl_->agents; }
FakeSharing& TestServer::sharing() { return impl_->sharing; }

FakeLinks& TestServer::links() { return impl_->links; }

std::size_t TestServer::web_info_calls() const {
    std::lock_guard g(impl_->m);
    // Counts exact targets in the log, so a call with a query string is not included and
    // clear_requests() starts the count again.
    return std::ranges::count_if(impl_->log, [](const Recorded& r) { return r.method == "GET" && r.target == "/v1/auth/web"; });
}

json TestServer::state() const {
    std::lock_guard g(impl_->m);
    return impl_->state();
}

bool TestServer::restore(const json& saved) {
    std::lock_guard g(impl_->m);
    // Taken first because a failure inside the secrets store may come after part of it was
    // replaced; putting this document back undoes that. Neither outcome calls the on_change
    // callback.
    const json before = impl_->state();
    try {
        impl_->restore(saved);
        return true;
    } catch (const std::exception&) {
        impl_->restore(before);
        return false;
    }
}

// Replaces the earlier callback; an empty function switches it off. The callback should be quick,
// since other requests wait while it runs.
void TestServer::on_change(std::function<void(const json&)> changed) {
    std::lock_guard g(impl_->m);
    impl_->changed = std::move(changed);
}

// Copies the configuration, so later changes to the caller's have no effect. It applies to bucket,
// link and emergency requests alike.
void TestServer::presign_with(const store::S3Config& config) {
    std::lock_guard g(impl_->m);
    impl_->storage = config;
}

}  // namespace tb::testing
