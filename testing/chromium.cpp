/*
 * Starts a headless Chromium as a child process, talks to it over two pipes, and serves a fixed
 * sign-in page over HTTP. call() writes a command and reads until the reply with its id arrives,
 * setting events aside in events_, where event() looks before it reads the pipe itself. open()
 * returns the session that evaluate() then needs. Reads share buffer_ and events_ without a lock,
 * so one object must not be used by two threads at once.
 */
#include "chromium.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tb::testing {

namespace fs = std::filesystem;
using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A pipe may take only part of the data, so the view shrinks by what each write took until it is
// empty.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

// A constructor that throws never reaches the destructor, so each failure path here closes the
// descriptors it has opened.
Chromium::Chromium(const fs::path& profile, const fs::path& log, const std::vector<std::string>& extra) : log_(log) {
    std::vector<std::string> args{
        "chromium", "--headless=new", "--remote-debugging-pipe",
        // Extensions.loadUnpacked is offered only with this and the pipe.
        "--enable-unsafe-extension-debugging", "--user-data-dir=" + profile.string(), "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking", "--disable-gpu",
        "--disable-features=HttpsUpgrades"};
    // Chromium refuses to run as root inside its sandbox; the tests run as
    // root on the build machines.
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.insert(args.end(), extra.begin(), extra.end());
    args.emplace_back("about:blank");

    // A Chromium that went away makes a write to its pipe fail, not the test end.
    ::signal(SIGPIPE, SIG_IGN);
    // In each pair [0] reads and [1] writes. O_CLOEXEC keeps this process's ends out of the child;
    // a child holding the write end of its own input would never see that input end.
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) throw Unavailable(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(from, O_CLOEXEC) != 0) {
        ::close(to[0]);
        ::close(to[1]);
        throw Unavailable(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 must be the log before 2 is copied from it, so that both streams end up in the
    // one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, to[0], 3);
    posix_spawn_file_actions_adddup2(&actions, from[1], 4);
    // The pointers borrow the buffers of the strings in args, so args must stay unchanged until
    // the spawn; the null entry ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The spawn returns its error number instead of setting errno, so the message below is made
    // from rc.
    int rc = ::posix_spawnp(&pid_, "chromium", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    // With the child's ends closed in this process, a read on from_ sees the stream end once
    // Chromium exits.
    to_ = to[1];
    from_ = from[0];
    if (rc != 0) {
        pid_ = -1;
        ::close(to_);
        ::close(from_);
        throw Unavailable(std::string("chromium could not be started: ") + std::strerror(rc));
    }
    // A successful spawn doesn't prove that the browser works, so one command must be answered
    // first. The log is read into the message before the process is shut down.
    try {
        call("Browser.getVersion", json::object(), {}, 30s);
    } catch (const std::exception& e) {
        std::string why = std::string("chromium did not start: ") + e.what() + "\n" + log_tail();
        shut();
        throw Unavailable(why);
    }
}

Chromium::~Chromium() { shut(); }

// Runs at most once per process: pid_ goes back to -1 at the end, and later calls return at once.
void Chromium::shut() {
    if (pid_ <= 0) return;
    try {
        call("Browser.close", json::object(), {}, 5s);
    } catch (const std::exception&) {
    }
    ::close(to_);
    ::close(from_);
    // waitpid gives 0 while the child still runs. After 10 s it is killed and waited for without a
    // limit, so no zombie stays behind.
    const auto deadline = SteadyClock::now() + 10s;
    int status;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (SteadyClock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
}

// The buffer is searched before the clock is looked at, so a message already read is returned even
// after the deadline. With "ab", NUL, "c" buffered and NUL as the end, it returns "ab" and leaves
// "c".
std::string read_until(int fd, std::string& buffer, char end, SteadyClock::time_point deadline) {
    for (;;) {
        if (auto at = buffer.find(end); at != std::string::npos) {
            std::string message = buffer.substr(0, at);
            buffer.erase(0, at + 1);
            return message;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd p{fd, POLLIN, 0};
        // A negative timeout would make poll wait forever, so a deadline already passed becomes 0,
        // a single look.
        int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) throw std::runtime_error("nothing came in time");
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the stream ended");
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

json Chromium::next(SteadyClock::time_point deadline) { return json::parse(read_until(from_, buffer_, '\0', deadline)); }

json Chromium::call(const std::string& method, const json& params, const std::string& session,
                    std::chrono::milliseconds within) {
    const int id = ++last_id_;
    json message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    // The NUL is built as a one-character string because the literal "\0" would convert to an
    // empty one.
    if (!write_all(to_, message.dump() + std::string(1, '\0')))
        throw std::runtime_error(method + ": chromium's pipe is closed");
    // One deadline covers the whole loop, so a stream of events can't prolong the wait.
    const auto deadline = SteadyClock::now() + within;
    for (;;) {
        json m;
        try {
            m = next(deadline);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(method + ": " + e.what());
        }
        if (!m.contains("id")) {
            events_.push_back(std::move(m));
            continue;
        }
        // A reply with another id belongs to an earlier command that ran out of time, and is
        // dropped.
        if (m["id"] != id) continue;
        if (m.contains("error")) throw std::runtime_error(method + ": " + m["error"].dump());
        return m["result"];
    }
}

// The event may have arrived while call() was waiting for a reply, so the stored ones are searched
// first, oldest first. The match is removed, and other events keep their order for later calls.
json Chromium::event(const std::string& method, const std::string& session, std::chrono::milliseconds within) {
    auto matches = [&](const json& m) { return m.value("method", "") == method && m.value("sessionId", "") == session; };
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (matches(*it)) {
            json m = std::move(*it);
            events_.erase(it);
            return m;
        }
    const auto deadline = SteadyClock::now() + within;
    for (;;) {
        json m = next(deadline);
        if (matches(m)) return m;
        if (!m.contains("id")) events_.push_back(std::move(m));
    }
}

std::string Chromium::load_extension(const fs::path& folder) {
    return call("Extensions.loadUnpacked", {{"path", folder.string()}})["id"].get<std::string>();
}

std::string Chromium::open(const std::string& url) {
    const auto target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
    const auto session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
    // Page events are sent only once the domain is enabled, so this must come before the
    // navigation.
    call("Page.enable", json::object(), session);
    auto went = call("Page.navigate", {{"url", url}}, session);
    // A failed load is not a protocol error: call() returns normally and the reason stands in
    // errorText.
    if (went.contains("errorText")) throw std::runtime_error(url + ": " + went["errorText"].get<std::string>());
    event("Page.loadEventFired", session, 20s);
    return session;
}

json Chromium::evaluate(const std::string& session, const std::string& expression, std::chrono::milliseconds within) {
    auto r = call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                  session, within);
    // call() throws when the command itself fails; an exception thrown by the page's script comes
    // back inside a normal result. An expression without a value, such as undefined, yields null.
    if (r.contains("exceptionDetails")) throw std::runtime_error("page: " + r["exceptionDetails"].dump());
    return r["result"].value("value", json());
}

std::string Chromium::log_tail() const {
    std::ifstream in(log_);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Keeps the last 2000 bytes: of 2500, those from offset 500 on. A log that can't be opened
    // gives an empty text.
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

struct PageServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

PageServer::PageServer() : impl_(std::make_unique<Impl>()) {
    impl_->server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><title>sign in</title><form><input name=user><input name=pass type=password></form>",
                        "text/html");
    });
    // Binding before the thread starts makes the port known by the time the constructor returns.
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the page server could not bind");
    // The thread holds a plain pointer to Impl, which stays valid because the destructor joins the
    // thread before impl_ is released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    while (!impl_->server.is_running()) std::this_thread::yield();
}

PageServer::~PageServer() {
    impl_->server.stop();
    impl_->thread.join();
}

int PageServer::port() const { return impl_->port; }

}  // namespace tb::testing
