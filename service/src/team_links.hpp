// The share-link commands of the team family: "link_create",
// "link_create_file", "link_list" and "link_revoke", with the service's web
// address every link begins with, the terms of a new link, and the byte
// source that feeds a bucket file to its upload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api.hpp"
#include "bucket.hpp"
#include "dispatch.hpp"
#include "time.hpp"

namespace tb::service::team_api {

// The service's web address for the client's server, asked once per server
// and process and kept.
Task<Outcome<std::string>> web_url(api::ApiClient client);

struct LinkTerms {
    std::uint32_t views = 1;
    Time expires_at;
};
// "views" (default 1) and "expires_hours" (default 24, kept within 1 to 720)
// of a new link.
LinkTerms link_terms(const json::Value& params, const Clock& clock);

// A stored bucket file read range by range for its upload.
class BucketFile final : public bucket::ByteSource {
public:
    BucketFile(std::shared_ptr<bucket::Bucket> bucket, FileId file) : bucket_(std::move(bucket)), file_(file) {}
    Task<Result<crypto::Bytes>> read(std::uint64_t offset, std::uint64_t length) override;

private:
    std::shared_ptr<bucket::Bucket> bucket_;
    FileId file_;
};

Task<Reply> link_create(Service& s, const json::Value& params);
Task<Reply> link_create_file(Service& s, const json::Value& params);
Task<Reply> link_list(Service& s, const json::Value& params);
Task<Reply> link_revoke(Service& s, const json::Value& params);

}  // namespace tb::service::team_api
