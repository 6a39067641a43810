// s3rver from npm as the tests' S3 service: one process on 127.0.0.1 (a free
// port) with one bucket, which also checks Signature Version 4 signatures.
// Tests keep apart by using prefixes of their own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "presign.hpp"
#include "testing.hpp"

namespace tb::testing {

class S3rver {
public:
    // The process-wide instance, started on first use; fails the test (and
    // throws) when s3rver is not installed or does not start.
    static S3rver& shared();
    ~S3rver();

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
    static constexpr const char* bucket = "tambrel-test";
    // Path-style settings with s3rver's own keys, under `prefix`.
    store::S3Config config(std::string prefix) const;

private:
    S3rver();
    TempDir data_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace tb::testing
