#include "fault_s3.hpp"

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tb::testing {

struct FaultS3::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex m;
    std::map<std::pair<std::string, std::string>, std::deque<FaultReply>> replies;
    std::map<std::pair<std::string, std::string>, std::function<FaultReply(const Recorded&)>> servers;
    std::vector<Recorded> log;

    void handle(const httplib::Request& req, httplib::Response& res) {
        Recorded rec{req.method, req.target, {}, req.body, req.has_header("Content-Length")};
        for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
        FaultReply reply{404, "", {}};
        std::function<FaultReply(const Recorded&)> serve;
        {
            std::lock_guard g(m);
            if (auto s = servers.find({req.method, req.path}); s != servers.end()) serve = s->second;
            auto it = replies.find({req.method, req.path});
            if (!serve && it != replies.end() && !it->second.empty()) {
                reply = it->second.front();
                if (it->second.size() > 1) it->second.pop_front();
            }
        }
        if (serve) reply = serve(rec);
        {
            std::lock_guard g(m);
            log.push_back(std::move(rec));
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        if (reply.drip.count() > 0) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [body, drip = reply.drip](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(drip);
                                         return sink.write(body->data() + offset, 1);
                                     });
        } else if (reply.no_length) {
            // A provider without a length makes the answer chunked, with no Content-Length.
            res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                sink.done();
                return true;
            });
        } else if (!reply.body.empty()) {
            res.set_content(reply.body, "application/xml");
        }
    }
};

FaultS3::FaultS3() : impl_(std::make_unique<Impl>()) {
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
    auto& s = impl_->server;
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("the fault server could not bind");
    impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::yield();
}

FaultS3::~FaultS3() {
    impl_->server.stop();
    impl_->thread.join();
}

std::string FaultS3::base() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FaultS3::answer(std::string method, std::string path, FaultReply reply) {
    std::lock_guard g(impl_->m);
    impl_->replies[{std::move(method), std::move(path)}].push_back(std::move(reply));
}

void FaultS3::serve(std::string method, std::string path, std::function<FaultReply(const Recorded&)> reply) {
    std::lock_guard g(impl_->m);
    impl_->servers[{std::move(method), std::move(path)}] = std::move(reply);
}

std::vector<Recorded> FaultS3::requests() const {
    std::lock_guard g(impl_->m);
    return impl_->log;
}

}  // namespace tb::testing
