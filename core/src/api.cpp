/*
 * Runs HTTP requests for coroutines over libcurl and builds the service's calls on top.
 * HttpClient::send checks a request, packs it into a Transfer and queues it; one thread per client
 * feeds the queue to a curl multi handle, and the outcome is posted back to the waiting
 * coroutine's executor. The queue and the stop and abandon marks are shared under one mutex, while
 * running transfers belong to the thread. ApiClient::send_on adds the address check, token and
 * JSON body, and turns an answer outside 2xx into an error. The rest checks path parts, unwraps
 * presigned requests and handles the browser sign-in.
 */
#include "api.hpp"

#include <cstring>

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "b64.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::api {

// ---- HTTP transport ----

namespace {

// For failures without a usable answer; an answer with an error status goes through error_from.
Error http_error(std::string text) { return Error(Error::Kind::Http, std::move(text)); }

// The most of an answer's body kept, counted after decompression, so that a
// small compressed answer cannot fill the memory.
constexpr std::size_t max_body = std::size_t(64) << 20;

bool bad_header_text(std::string_view s) {
    // The length is given because the literal holds a NUL, where a plain conversion would stop. CR
    // or LF would end a header line early, and NUL would cut it, as lines go to libcurl as C
    // strings.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool valid_method(std::string_view m) {
    return !m.empty() && std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// One request in flight, owned by the client's thread while libcurl runs it.
struct Transfer {
    // Owned, and freed by the destructor. configure gives libcurl pointers to this object and its
    // buffers, so a Transfer stays at one heap address and only its unique_ptr moves.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string method;
    std::string url;
    // libcurl reads the body from here (no copy of its own); wiped when freed.
    std::optional<crypto::SecretString> body;
    // When set, replaces the client's settings.timeout for this request.
    std::optional<std::chrono::milliseconds> timeout;
    HttpResponse response;
    bool too_big = false;  // the body went past max_body
    // libcurl writes its message here during the transfer, so the buffer must live as long as
    // `easy` is in use.
    char errbuf[CURL_ERROR_SIZE] = {};
    // The execution context `done` posts to.
    const asio::execution_context* owner = nullptr;
    // Takes the one result, from whichever place ends the transfer: finish, loop, abandon or
    // ~Impl. Without the call the awaiting coroutine would stay suspended.
    std::move_only_function<void(Result<HttpResponse>)> done;

    ~Transfer() {
        // Header lines may carry a bearer token: wiped before libcurl frees them.
        for (curl_slist* h = headers; h; h = h->next)
            if (h->data) crypto::wipe(h->data, std::strlen(h->data));
        if (headers) curl_slist_free_all(headers);
        if (easy) curl_easy_cleanup(easy);
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // The subtraction cannot wrap, since the kept body never exceeds max_body. With 10 bytes of
    // room left, a chunk of 10 is taken and one of 11 stops the transfer.
    if (size * n > max_body - t->response.body.size()) {
        // Lets finish tell this stop from other write errors.
        t->too_big = true;
        return 0;  // libcurl stops the transfer
    }
    t->response.body.append(data, size * n);
    return size * n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    // A new status line (after 1xx) starts a fresh header list.
    if (line.starts_with("HTTP/")) t->response.headers.clear();
    // The blank line after the headers has no colon and is passed over. "Content-Type: text/plain"
    // is kept as content-type and text/plain; a repeated header gives one entry per line.
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name = text::ascii_lower(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        t->response.headers.push_back({std::move(name), std::string(value)});
    }
    // Lines that were not kept count as consumed too, because any other number makes libcurl
    // abort.
    return size * n;
}

std::string no_proxy_list() {
    // Loopback never goes through a proxy; the user's own list still applies.
    std::string list = "localhost,127.0.0.1,::1";
    // Setting CURLOPT_NOPROXY overrides the environment's list, so it is read here. NO_PROXY is
    // looked at only when no_proxy is absent; a no_proxy that is set but empty still wins.
    const char* env = std::getenv("no_proxy");
    if (!env) env = std::getenv("NO_PROXY");
    if (env && *env) list += std::string(",") + env;
    return list;
}

void global_init() {
    static std::once_flag once;
    // libcurl's global state must be set up before its other calls, and clients may be made on
    // several threads at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// `m` guards incoming, stopping, abandoned and abandon_rounds. The multi handle and `active` are
// the thread's own while it runs; other threads may only call curl_multi_wakeup, which libcurl
// allows from any thread.
struct HttpClient::Impl {
    HttpSettings settings;
    std::string no_proxy = no_proxy_list();
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex m;
    std::vector<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    // Keyed by the easy handle, which is how libcurl names a transfer in its completion messages.
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    // Owners whose active transfers the thread is to drop, and how many
    // such rounds it has finished.
    std::vector<const asio::execution_context*> abandoned;
    std::uint64_t abandon_rounds = 0;
    std::condition_variable abandon_done;

    ~Impl() {
        {
            // Set under the lock and followed by a wakeup, so the loop sees it on its next pass
            // without sleeping out its poll.
            std::lock_guard g(m);
            stopping = true;
        }
        // HttpClient::make can fail before the handle or the thread exists, so both are tested.
        if (multi) curl_multi_wakeup(multi);
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) thread.detach();
            else thread.join();
        }
        for (auto& [easy, t] : active) {
            // An easy handle has to leave the multi handle before ~Transfer cleans it up. The
            // multi handle itself is freed last, when nothing is attached to it.
            curl_multi_remove_handle(multi, easy);
            if (t->done) t->done(std::unexpected(http_error("the HTTP client was shut down")));
        }
        active.clear();
        for (auto& t : incoming)
            if (t->done) t->done(std::unexpected(http_error("the HTTP client was shut down")));
        incoming.clear();
        if (multi) curl_multi_cleanup(multi);
    }

    // Runs on the sender's side before the transfer is queued, while no other thread knows the
    // handle. Redirects are not followed, so a 3xx comes back as the answer and the headers are
    // not sent on to another address.
    Result<void> configure(Transfer& t) {
        CURL* e = t.easy;
        bool ok = true;
        // After a first failure the remaining options are skipped, and the test at the end reports
        // it once. curl_easy_setopt is variadic, so a value must have exactly the type libcurl
        // reads: hence 0L and the casts to long and curl_off_t.
        auto set = [&](CURLoption opt, auto value) { ok = ok && curl_easy_setopt(e, opt, value) == CURLE_OK; };
        set(CURLOPT_URL, t.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);  // the oldest version taken
        set(CURLOPT_NOPROXY, no_proxy.c_str());
        set(CURLOPT_ACCEPT_ENCODING, "");
        set(CURLOPT_ERRORBUFFER, t.errbuf);
        set(CURLOPT_WRITEFUNCTION, on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
        set(CURLOPT_HEADERFUNCTION, on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
        set(CURLOPT_PRIVATE, static_cast<void*>(&t));
        if (settings.connect_timeout) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));
        // The request's own limit wins over the client's; with neither, the transfer as a whole
        // has no time limit.
        if (auto limit = t.timeout ? t.timeout : settings.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(limit->count()));
        // Fails a transfer that stays below the given rate for the given time. A long but steady
        // download does not trigger it.
        if (settings.stall) {
            set(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(settings.stall->bytes_per_second));
            set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall->time.count()));
        }
        if (settings.idle_keep) set(CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_keep->count()));
        if (settings.tcp_keepalive) {
            set(CURLOPT_TCP_KEEPALIVE, 1L);
            set(CURLOPT_TCP_KEEPIDLE, static_cast<long>(settings.tcp_keepalive->count()));
            set(CURLOPT_TCP_KEEPINTVL, static_cast<long>(settings.tcp_keepalive->count()));
        }
        // A 100-continue round trip only slows the small bodies of the API.
        t.headers = curl_slist_append(t.headers, "Expect:");
        bool has_body_method = t.method == "POST" || t.method == "PUT" || t.method == "PATCH";
        // Other methods, and a GET or HEAD with a body, get their name through CUSTOMREQUEST.
        // Setting a body makes libcurl send a POST unless the method name is replaced.
        if (t.method == "GET" && !t.body) set(CURLOPT_HTTPGET, 1L);
        // A HEAD answer announces a body that never comes.
        else if (t.method == "HEAD" && !t.body) set(CURLOPT_NOBODY, 1L);
        else set(CURLOPT_CUSTOMREQUEST, t.method.c_str());
        // The size is passed explicitly, so the body may contain NUL bytes.
        if (t.body) {
            set(CURLOPT_POSTFIELDS, t.body->data());
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body->size()));
        } else if (has_body_method) {
            // An empty body with its length, and no content type made up by libcurl.
            set(CURLOPT_POSTFIELDS, "");
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            t.headers = curl_slist_append(t.headers, "Content-Type:");
        }
        set(CURLOPT_HTTPHEADER, t.headers);
        if (!ok) return std::unexpected(http_error("the HTTP client could not be set up for this request"));
        return {};
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = active.find(easy);
        if (it == active.end()) return;
        // Taken out of the map, the Transfer is owned by this call and freed on return, after its
        // handle has left the multi handle.
        std::unique_ptr<Transfer> t = std::move(it->second);
        active.erase(it);
        curl_multi_remove_handle(multi, easy);
        // Tested before the code, because the stop in on_body also arrives as an error code, with
        // a less telling message.
        if (t->too_big) {
            t->done(std::unexpected(http_error("the answer's body is larger than 64 MiB")));
            return;
        }
        if (code != CURLE_OK) {
            // The error buffer's sentence already ends with the code's own text.
            t->done(std::unexpected(http_error(t->errbuf[0] ? t->errbuf : curl_easy_strerror(code))));
            return;
        }
        // libcurl writes a long through this pointer, so a narrower type would be overrun. An
        // error status is still a result at this level: a 404 reaches send's caller as a response.
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        t->response.status = static_cast<std::uint16_t>(status);
        t->done(std::move(t->response));
    }

    // One pass takes over new work, fails abandoned transfers, starts the fresh ones, lets libcurl
    // move data, reports what is complete and then sleeps.
    void loop() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> fresh;
            std::vector<const asio::execution_context*> dropped;
            {
                // The lock covers just the swaps, so send can queue a request while libcurl is
                // working.
                std::lock_guard g(m);
                // Leaves `active` as it is; ~Impl fails what remains there.
                if (stopping) return;
                fresh.swap(incoming);
                dropped.swap(abandoned);
            }
            if (!dropped.empty()) {
                for (auto it = active.begin(); it != active.end();) {
                    if (std::find(dropped.begin(), dropped.end(), it->second->owner) == dropped.end()) {
                        ++it;
                        continue;
                    }
                    curl_multi_remove_handle(multi, it->first);
                    it->second->done(std::unexpected(http_error("the HTTP client was shut down")));
                    it = active.erase(it);
                }
                {
                    // Counted under the lock that abandon waits with. Otherwise the notification
                    // could fall between its test and its sleep and be lost.
                    std::lock_guard g(m);
                    ++abandon_rounds;
                }
                abandon_done.notify_all();
            }
            for (auto& t : fresh) {
                // A transfer that cannot be added stays in `fresh`, never enters `active`, and is
                // freed at the end of the pass.
                if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
                    t->done(std::unexpected(http_error("the HTTP client could not start the request")));
                    continue;
                }
                CURL* easy = t->easy;
                active.emplace(easy, std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            // The handle and result are read from the message before finish runs, because removing
            // the handle invalidates the message.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
            // Sleeps for a second at most, less if a socket is ready or curl_multi_wakeup is
            // called. A wakeup sent before this call still ends it at once, so work queued during
            // the pass is not kept waiting.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it.
HttpClient::~HttpClient() = default;

Result<std::shared_ptr<HttpClient>> HttpClient::make(HttpSettings settings) {
    global_init();
    auto impl = std::make_unique<Impl>();
    impl->settings = settings;
    // Has to be in place before the thread starts, since loop uses it at once. The thread keeps a
    // bare pointer to the Impl, which stays valid when the unique_ptr moves into the HttpClient.
    impl->multi = curl_multi_init();
    if (!impl->multi) return std::unexpected(http_error("could not make an HTTP client"));
    try {
        impl->thread = std::thread([p = impl.get()] { p->loop(); });
    } catch (const std::system_error& e) {
        return std::unexpected(http_error(std::string("could not start the HTTP client: ") + e.what()));
    }
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

const HttpSettings& HttpClient::settings() const { return impl_->settings; }

// Ends the transfers of one execution context: queued ones are failed by the caller, running ones
// by the client's thread. Call it while `owner` still exists, because `done` posts to it.
void HttpClient::abandon(const asio::execution_context& owner) {
    Impl& i = *impl_;
    std::vector<std::unique_ptr<Transfer>> queued;
    std::unique_lock g(i.m);
    // Not yet handed to libcurl: failed here.
    auto mine = std::stable_partition(i.incoming.begin(), i.incoming.end(),
                                      [&](const auto& t) { return t->owner != &owner; });
    // The partition is stable, so the requests of other owners keep their order.
    std::move(mine, i.incoming.end(), std::back_inserter(queued));
    i.incoming.erase(mine, i.incoming.end());
    // Running: only the client's thread may touch libcurl's handles. Its loop
    // never blocks for longer than a poll of a second, so the wait ends; it
    // has no limit of its own, since a transfer dropped after the owner is
    // gone would post into a freed context (a loaded machine outlasted 10 s).
    if (i.thread.joinable() && i.thread.get_id() != std::this_thread::get_id()) {
        i.abandoned.push_back(&owner);
        std::uint64_t round = i.abandon_rounds;
        curl_multi_wakeup(i.multi);
        i.abandon_done.wait(g, [&] { return i.stopping || i.abandon_rounds > round; });
    }
    // The callbacks run without the lock, so posting holds up neither the client's thread nor
    // other senders.
    g.unlock();
    for (auto& t : queued) t->done(std::unexpected(http_error("the HTTP client was shut down")));
}

Task<Result<HttpResponse>> HttpClient::send(HttpRequest request) {
    // A request that fails one of these checks ends with no curl handle made and nothing queued.
    if (!valid_method(request.method)) co_return std::unexpected(http_error("invalid HTTP method"));
    auto where = url::Url::parse(request.url);
    if (!where) co_return std::unexpected(http_error(where.error().message()));
    if (where->scheme != "http" && where->scheme != "https")
        co_return std::unexpected(http_error(fmt::format("unsupported URL scheme {}", debug_quote(where->scheme))));
    for (const auto& h : request.headers) {
        if (h.name.empty() || bad_header_text(h.name) || h.name.find(':') != std::string::npos)
            co_return std::unexpected(http_error("invalid header name"));
        // The value is not quoted back: it may be a secret.
        if (bad_header_text(h.value))
            co_return std::unexpected(http_error(fmt::format("invalid value for header {}", debug_quote(h.name))));
    }

    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) co_return std::unexpected(http_error("could not make an HTTP request"));
    t->method = std::move(request.method);
    t->url = std::move(request.url);
    t->body = std::move(request.body);
    t->timeout = request.timeout;
    for (const auto& h : request.headers) {
        // Header values may be tokens: every copy of ours is wiped.
        crypto::SecretString line(h.name);
        // libcurl's notation: "Name;" sends a header without a value, while "Name:" would leave
        // the header out.
        if (h.value.empty()) {
            line += ';';
        } else {
            line += ": ";
            line += h.value;
        }
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // curl_slist_append made its own copies, which ~Transfer wipes later, so the request's values
    // are no longer needed.
    for (auto& h : request.headers) crypto::wipe(h.value.data(), h.value.size());
    // Stores pointers into *t. They stay good below, as only the unique_ptr is moved.
    if (auto ok = impl_->configure(*t); !ok) co_return std::unexpected(ok.error());

    Impl* impl = impl_.get();
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result<HttpResponse>)>(
        [impl](auto handler, std::unique_ptr<Transfer> t) {
            // Counts as outstanding work, so an io_context does not return from run() while the
            // only thing pending is on libcurl's thread.
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            // The address that abandon compares; read before `work` is moved into the callback.
            t->owner = &asio::query(work.get_executor(), asio::execution::context);
            t->done = [handler = std::move(handler), work = std::move(work)](Result<HttpResponse> r) mutable {
                auto ex = work.get_executor();
                // Posted, so the caller never resumes on the client's own thread.
                asio::post(ex, [handler = std::move(handler), r = std::move(r)]() mutable {
                    std::move(handler)(std::move(r));
                });
            };
            {
                // Once queued, the Transfer belongs to the client's thread, which may finish it
                // before this function returns.
                std::lock_guard g(impl->m);
                impl->incoming.push_back(std::move(t));
            }
            curl_multi_wakeup(impl->multi);
        },
        asio::use_awaitable, std::move(t));
}

HttpSettings api_settings() {
    using namespace std::chrono_literals;
    // The 60 seconds cover the whole exchange, connecting included. The 30 seconds are both the
    // idle time before the first TCP probe and the gap between probes.
    return {.connect_timeout = 10s, .timeout = 60s, .idle_keep = 90s, .tcp_keepalive = 30s};
}

std::shared_ptr<HttpClient> http_client() {
    // Callers get a client or the process ends, so the result needs no null test. Each call starts
    // a new client with its own thread and connections; with_http lets several ApiClients share
    // one.
    if (auto c = HttpClient::make(api_settings())) return *c;
    if (auto c = HttpClient::make()) return *c;
    std::fputs("tambrel: could not make an HTTP client\n", stderr);
    std::abort();
}

// ---- the service's API ----

std::string_view method_name(Method m) {
    // With no default case, compilers that warn about unhandled enumerators point here when a
    // method is added. The return after the switch covers values outside the enum.
    switch (m) {
        case Method::Get: return "GET";
        case Method::Post: return "POST";
        case Method::Put: return "PUT";
        case Method::Delete: return "DELETE";
        case Method::Patch: return "PATCH";
    }
    return "GET";
}

Result<ErrorResp> ErrorResp::read(std::string_view body) {
    auto tape = TRY(json::Tape::read(body));
    json::Cursor c(tape);
    // An object goes to the ordinary codec. An array is read as the fields in order:
    // ["gone","expired"] gives the error gone and the code expired.
    if (!c.is(json::Kind::array)) return json::Codec<ErrorResp>::read(c);
    // Counting moves a copy of the cursor, which leaves `c` at the array's start for the real
    // read. A null second element counts and gives no code.
    json::Cursor n = c;
    std::size_t count = 0;
    for (n.next(); !n.is(json::Kind::end); n.skip()) ++count;
    if (count != 2) return std::unexpected(json::error("invalid length, expected struct ErrorResp with 2 elements"));
    c.next();
    auto error = TRY(json::Codec<std::string>::read(c));
    auto code = TRY(json::Codec<std::optional<std::string>>::read(c));
    return ErrorResp{std::move(error), std::move(code)};
}

Error error_from(std::uint16_t status, std::string_view body) {
    // A body of another shape, such as a proxy's HTML page, becomes the message itself, without a
    // code.
    if (auto e = ErrorResp::read(body)) return Error::api(status, std::move(e->error), std::move(e->code));
    return Error::api(status, text::utf8_lossy(body));
}

Result<void> check_server(std::string_view base) {
    auto u = url::Url::parse(base);
    if (!u) return std::unexpected(http_error(u.error().message()));
    if (u->scheme == "https") return {};
    if (u->scheme == "http") {
        // Plain http would carry the bearer token unencrypted over a network; a loopback
        // connection does not leave the machine.
        if (u->is_loopback()) return {};
        return std::unexpected(http_error("the server address must use https unless the server is on this computer"));
    }
    return std::unexpected(http_error(fmt::format("unsupported URL scheme {}", debug_quote(u->scheme))));
}

ApiClient ApiClient::with_http(std::string base, std::optional<crypto::SecretString> token,
                               std::shared_ptr<HttpClient> http) {
    // send_on joins base and path by plain concatenation and the paths begin with a slash, so one
    // left at the end of the base would double.
    return ApiClient{url::without_trailing_slashes(std::move(base)), std::move(token), std::move(http)};
}

ApiClient ApiClient::make(std::string base, std::optional<crypto::SecretString> token) {
    return with_http(std::move(base), std::move(token), http_client());
}

Task<Result<std::string>> ApiClient::send_on(ApiClient self, Method method, std::string path,
                                             std::optional<std::string> authorization,
                                             std::optional<std::string> body_json) {
    // `self` and the strings are by-value parameters, so the coroutine's frame owns them while it
    // is suspended, even if the caller's ApiClient is gone.
    HttpRequest req;
    req.method = method_name(method);
    req.url = self.base + path;
    // The token goes nowhere but to an https server or one on this computer.
    if (auto ok = check_server(req.url); !ok) co_return std::unexpected(ok.error());
    req.headers.reserve(2);  // no header is moved once written
    // An explicit authorization replaces the token; the two are not sent together.
    if (authorization) {
        req.headers.push_back({"authorization", std::move(*authorization)});
    } else if (self.token) {
        // Written straight into the header's own buffer, sized once so no
        // partial copy is left behind by a reallocation; send() wipes it
        // once libcurl holds its copy.
        auto& bearer = req.headers.emplace_back(HttpHeader{"authorization", {}}).value;
        constexpr std::string_view scheme = "Bearer ";
        bearer.reserve(scheme.size() + self.token->size());
        bearer.append(scheme).append(self.token->view());
    }
    if (body_json) {
        req.headers.push_back({"content-type", "application/json"});
        // The body gets its own copy in wiping memory, after which the plain JSON text is cleared.
        req.body.emplace(*body_json);
        crypto::wipe(body_json->data(), body_json->size());
    }
    if (!self.http) co_return std::unexpected(http_error("no HTTP client"));
    auto answer = co_await self.http->send(std::move(req));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    // Redirects are not followed, so a 3xx ends in error_from like a 4xx or 5xx.
    if (answer->status >= 200 && answer->status <= 299) co_return std::move(answer->body);
    co_return std::unexpected(error_from(answer->status, answer->body));
}

Task<Result<void>> ApiClient::drop(Task<Result<json::Value>> sent) {
    // The task is a by-value parameter and lives in this coroutine's frame until it has been
    // awaited.
    auto r = co_await std::move(sent);
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return Result<void>{};
}

Result<std::string> path_part(std::string_view text) {
    // The text is returned unencoded, so it is limited to characters that need no escaping in a
    // path. all_of is true for empty text, hence the separate test.
    bool ok = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
    if (!ok) return std::unexpected(Error(Error::Kind::Format, "a passkey credential id is base64url"));
    return std::string(text);
}

Result<std::string> webhook_id_path(std::string_view text) {
    // Narrower than path_part: dash and underscore are refused.
    bool ok = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (!ok) return std::unexpected(Error(Error::Kind::Other, "bad webhook id " + debug_quote(text)));
    return std::string(text);
}

// Percent-encoding leaves dots alone, and URL handling resolves "." and ".." away, which would
// move the request to another path. Empty text would leave two slashes in a row.
Result<std::string> segment(std::string_view text, std::string_view what) {
    if (text.empty() || text == "." || text == "..")
        return std::unexpected(Error(Error::Kind::Format, fmt::format("{} is not a usable path segment", what)));
    return url::encode_segment(text);
}

Task<Result<std::vector<store::SignedRequest>>> PlatformPresigner::presign(std::vector<store::S3Op> ops) const {
    // The task is handed over unawaited; requests_of awaits it and passes on an error or just the
    // list.
    return requests_of(api.post<proto::PresignResp>("/v1/buckets/" + bucket.to_string() + "/presign",
                                                    proto::PresignReq{std::move(ops)}));
}

Task<Result<std::vector<store::SignedRequest>>> PlatformPresigner::requests_of(Task<Result<proto::PresignResp>> sent) {
    auto r = co_await std::move(sent);
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return std::move(r->requests);
}

// ---- web sign-in ----

WebSignIn WebSignIn::make(std::string_view sign_in_url) {
    WebSignIn w;
    // Goes out in the URL and must come back unchanged in the callback, which ties the link to
    // this attempt.
    w.state = b64::enc(crypto::random_bytes(16));
    {
        crypto::SecretBytes raw(32);
        crypto::random_fill(raw);
        // The encoded text passes through an ordinary string, which is wiped once the SecretString
        // has its copy.
        std::string v = b64::enc(raw);
        w.verifier = crypto::SecretString(v);
        crypto::wipe(v.data(), v.size());
    }
    // The hash covers the encoded text, not the 32 raw bytes. The URL shows this challenge and not
    // the verifier, so presenting the verifier later proves who began the sign-in.
    std::string challenge = b64::enc(crypto::sha256(w.verifier.view()));
    // An address ending in /login continues with "?state=", one ending in /login?lang=en with
    // "&state=".
    char sep = sign_in_url.find('?') != std::string_view::npos ? '&' : '?';
    w.url = fmt::format("{}{}state={}&challenge={}", sign_in_url, sep, w.state, challenge);
    return w;
}

Result<crypto::SecretString> WebSignIn::token_from_callback(std::string_view link) const {
    auto u = url::Url::parse(link);
    if (!u) return std::unexpected(Error(Error::Kind::Format, "not a sign-in link"));
    if (u->scheme != "tambrel") return std::unexpected(Error(Error::Kind::Format, "not a tambrel sign-in link"));
    std::optional<std::string> got_state;
    std::optional<crypto::SecretString> got_token;
    // When a key is repeated, the last one wins. A link without a query has neither value and
    // fails below on the state.
    for (auto& [k, v] : url::form_decode(u->query.value_or(""))) {
        if (k == "state") got_state = std::move(v);
        else if (k == "token") got_token = crypto::SecretString(v);
        if (k == "token") crypto::wipe(v.data(), v.size());
    }
    // Tested before the token, so a link from an earlier attempt is reported as such whether or
    // not it carries a token.
    if (!got_state || *got_state != state)
        return std::unexpected(
            Error(Error::Kind::Format, "this sign-in link belongs to another sign-in attempt; try again"));
    if (!got_token || got_token->empty()) return std::unexpected(Error(Error::Kind::Format, "the sign-in link has no token"));
    return std::move(*got_token);
}

}  // namespace tb::api
