// Presigning: the interface that turns object operations into presigned
// requests, and the local signer (AWS Signature Version 4 in the query
// string) on the user's own credentials.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "error.hpp"
#include "presign_records.hpp"
#include "runtime.hpp"
#include "time.hpp"

namespace tb::store {

// Turns operations into presigned requests, one per operation, in order.
class Presigner {
public:
    virtual ~Presigner() = default;
    virtual Task<Result<std::vector<SignedRequest>>> presign(std::vector<S3Op> ops) const = 0;
};

// Signs with the user's own credentials on this device. Never changes after
// it is made, so any number of tasks may sign at once.
class LocalSigner final : public Presigner {
public:
    static constexpr std::chrono::seconds store_expiry{900};

    // Storage "bad endpoint: {}" or "bad bucket config: {}".
    static Result<LocalSigner> make(const S3Config& config, std::chrono::seconds expiry,
                                    const Clock& clock = Clock::system());
    // The same signer under `prefix`, taken exactly as given.
    LocalSigner with_prefix(std::string prefix) const;
    const std::string& prefix() const { return prefix_; }

    // The intermediate texts of one signature, for checking against AWS's examples.
    struct Steps {
        std::string canonical_request;
        std::string string_to_sign;
        std::string signature;
        SignedRequest request;
    };
    Steps sign_steps(const S3Op& op) const;
    SignedRequest sign_one(const S3Op& op) const { return sign_steps(op).request; }
    Task<Result<std::vector<SignedRequest>>> presign(std::vector<S3Op> ops) const override;

private:
    LocalSigner() = default;
    std::string scheme_;
    std::string authority_;  // host[:port], the port only when not the scheme's default
    std::string base_path_;  // the endpoint's path without a trailing "/"
    bool path_style_ = false;
    std::string bucket_;
    std::string region_;
    std::string access_key_;
    crypto::SecretString secret_key_;
    std::string prefix_;
    std::chrono::seconds expiry_{0};
    const Clock* clock_ = nullptr;
};

}  // namespace tb::store

