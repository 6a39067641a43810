// A loopback S3 stand-in (cpp-httplib on 127.0.0.1, a free port) that gives
// the answers a real service rarely does: scripted statuses, bodies and
// headers per method and path, in order, with every request recorded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_server.hpp"

namespace tb::testing {

struct FaultReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set to drop the Content-Length of an empty answer (a HEAD without it).
    bool no_length = false;
    // When set, the body goes out one byte at a time, this far apart.
    std::chrono::milliseconds drip{0};
};

class FaultS3 {
public:
    FaultS3();
    ~FaultS3();
    FaultS3(const FaultS3&) = delete;
    FaultS3& operator=(const FaultS3&) = delete;

    std::string base() const;
    // Queues a reply for the next request with this method and path (query
    // ignored); the last queued reply repeats. Unscripted requests get 404.
    void answer(std::string method, std::string path, FaultReply reply);
    // Answers every request with this method and path by calling `reply`
    // with the request; takes the place of queued replies.
    void serve(std::string method, std::string path, std::function<FaultReply(const Recorded&)> reply);
    std::vector<Recorded> requests() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
