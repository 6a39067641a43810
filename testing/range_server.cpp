/*
 * Answers prefix queries over hashed passwords from a thread of its own. The test's calls and the
 * HTTP handler meet in Impl, where one mutex guards the counts, the scripted answer and the
 * request log. The constructor returns once the server is running, and the destructor stops it and
 * joins the thread.
 */
#include "range_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tb::testing {

struct RangeServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex m;
    // Sorted, so the hashes sharing a prefix lie next to each other and handle() can walk them
    // from lower_bound().
    std::map<std::string, std::uint64_t> counts;  // full upper-case hash → count
    int status = 200;
    std::optional<std::string> body;
    std::size_t padding = 4;
    std::vector<Seen> log;

    void handle(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard g(m);
        Seen seen{req.target, {}, {}, {}};
        for (const auto& [name, value] : req.headers) seen.header_names.push_back(name);
        if (req.has_header("User-Agent")) seen.user_agent = req.get_header_value("User-Agent");
        if (req.has_header("Add-Padding")) seen.add_padding = req.get_header_value("Add-Padding");
        // Logged before the answer is chosen, so requests that get an error or a scripted body are
        // recorded too.
        log.push_back(seen);
        res.status = status;
        // A scripted body wins over the lines and over the error text, but is still sent with the
        // scripted status.
        if (body) {
            res.set_content(*body, "text/plain");
            return;
        }
        if (status != 200) {
            res.set_content("unavailable", "text/plain");
            return;
        }
        // "/range/ABCDE" gives "ABCDE". Keys are upper case, so a lower-case prefix with letters
        // finds nothing.
        const std::string prefix = req.target.substr(req.target.rfind('/') + 1);
        std::string out;
        for (auto it = counts.lower_bound(prefix); it != counts.end() && it->first.starts_with(prefix); ++it)
            out += it->first.substr(5) + ":" + std::to_string(it->second) + "\r\n";
        if (seen.add_padding == "true")
            for (std::size_t i = 0; i < padding; ++i) {
                // Made from the index and the prefix, so the same query gets the same padding.
                // Cutting 5 of 40 digits leaves 35, as in a real line.
                std::string fake = sha1_hex("padding " + std::to_string(i) + prefix).substr(5);
                out += fake + ":0\r\n";
            }
        res.set_content(out, "text/plain");
    }
};

RangeServer::RangeServer() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->server.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); });
    // Picks a free port; a failure shows as a value that is not positive.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("the range server could not bind");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    while (!impl->server.is_running()) std::this_thread::yield();
}

RangeServer::~RangeServer() {
    // stop() makes listen_after_bind() return; without the join, destroying the running thread
    // object would end the program.
    impl_->server.stop();
    impl_->thread.join();
}

std::string RangeServer::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/range/"; }

void RangeServer::add(std::string_view password, std::uint64_t count) {
    std::lock_guard g(impl_->m);
    // Adding the same password again replaces its count.
    impl_->counts[sha1_hex(password)] = count;
}

void RangeServer::set_status(int status) {
    std::lock_guard g(impl_->m);
    impl_->status = status;
}

void RangeServer::set_body(std::optional<std::string> body) {
    std::lock_guard g(impl_->m);
    // std::nullopt brings back the answers made from status and counts.
    impl_->body = std::move(body);
}

void RangeServer::set_padding(std::size_t lines) {
    std::lock_guard g(impl_->m);
    impl_->padding = lines;
}

std::vector<RangeServer::Seen> RangeServer::requests() const {
    std::lock_guard g(impl_->m);
    return impl_->log;
}

std::string RangeServer::sha1_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(), nullptr);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // High half first: the byte 0x5B becomes "5B", and the 20 bytes of SHA-1 become 40 digits.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace tb::testing
