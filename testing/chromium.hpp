// Debian's headless Chromium driven over the DevTools protocol on
// --remote-debugging-pipe (JSON messages ended by NUL on descriptors 3 and
// 4), and a page server for it on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace tb::testing {

// The next message ended by `end` on the descriptor, without it; bytes after
// it stay in `buffer`. Throws when the stream ends or nothing comes in time.
std::string read_until(int fd, std::string& buffer, char end, std::chrono::steady_clock::time_point deadline);

class Chromium {
public:
    // Chromium is missing or does not answer; the text says why.
    struct Unavailable : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Starts `chromium` headless on the profile folder with the extra
    // arguments; its output goes to `log`.
    Chromium(const std::filesystem::path& profile, const std::filesystem::path& log,
             const std::vector<std::string>& args = {});
    ~Chromium();
    Chromium(const Chromium&) = delete;
    Chromium& operator=(const Chromium&) = delete;

    // A command's result; throws on its error or when no answer comes in time.
    nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                        const std::string& session = {},
                        std::chrono::milliseconds within = std::chrono::seconds(20));
    // Installs an unpacked extension; its id.
    std::string load_extension(const std::filesystem::path& folder);
    // A new tab showing the address once it has loaded: the session to it.
    std::string open(const std::string& url);
    // The value of a page expression, after its promise settles.
    nlohmann::json evaluate(const std::string& session, const std::string& expression,
                            std::chrono::milliseconds within);
    // The end of Chromium's own output, for failure messages.
    std::string log_tail() const;

private:
    void shut();
    nlohmann::json next(std::chrono::steady_clock::time_point deadline);
    nlohmann::json event(const std::string& method, const std::string& session,
                         std::chrono::milliseconds within);

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::filesystem::path log_;
    std::string buffer_;
    std::deque<nlohmann::json> events_;
    int last_id_ = 0;
};

// Serves one small HTML page for any host and path on 127.0.0.1.
class PageServer {
public:
    PageServer();
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
