// The object store on an S3-compatible service: every operation presigned by
// a presigner and sent over the store's own HTTP client; and the store of a
// bucket kept in the service's own storage.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api.hpp"
#include "presign.hpp"
#include "store.hpp"

namespace tb::store {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The store's client: connect within 10 s, and abort a transfer that moves
// under `store_floor_rate` bytes a second for 15 s.
inline constexpr std::uint32_t store_floor_rate = 4096;
api::HttpSettings store_settings();
// Each store request's whole-exchange limit: 60 s and a second for every
// `store_deadline_rate` bytes it sends or asks for.
inline constexpr std::uint64_t store_deadline_rate = 16 * 1024;
std::chrono::milliseconds store_deadline(std::uint64_t bytes);

// A listing stops with Storage past this many objects (far above any bucket
// this program writes), at a key listed twice, or after this many pages in a
// row that hold no object.
inline constexpr std::size_t max_listed = 1'000'000;
inline constexpr std::size_t max_idle_pages = 100;

// The answer when its status is 2xx; else Permission "{what}: access denied
// by storage" (403), NotFound `what` (404), or Storage "{what}: HTTP {status
// and reason}: {first 300 characters of the body}".
Result<api::HttpResponse> check(api::HttpResponse response, std::string_view what);

// The bytes [offset, offset + length) of a ranged GET's 2xx answer: a 206
// must start at the offset (Content-Range); any other success is the whole
// object, cut here. Fewer bytes only at the object's end; else Storage.
Result<Bytes> range_answer(const api::HttpResponse& response, std::string_view key, std::uint64_t offset,
                           std::uint64_t length);

// One page of a ListObjectsV2 answer: its objects, keys less `strip_prefix`,
// and the token of the next page.
struct ListPage {
    std::vector<ObjectInfo> entries;
    std::optional<std::string> next;
};
Result<ListPage> parse_list_page(const std::string& text, const std::string& strip_prefix);
// The upload id of a CreateMultipartUpload answer.
std::optional<std::string> upload_id_of(const std::string& text);

class S3Store final : public ObjectStore {
public:
    static std::shared_ptr<S3Store> make(std::shared_ptr<const Presigner> presigner);
    // A store signed on this device with the config's keys, 900 s per signature.
    static Result<std::shared_ptr<S3Store>> direct(const S3Config& config);

    // The last request the presigner answers for this one operation.
    Task<Result<SignedRequest>> sign(S3Op op) const;
    // The answer whatever its status; Http when none came.
    Task<Result<api::HttpResponse>> send(SignedRequest request, std::optional<ByteRange> range,
                                         std::optional<Bytes> body) const;

    Task<Result<Bytes>> get(std::string key) override;
    Task<Result<Bytes>> get_range(std::string key, std::uint64_t offset, std::uint64_t length) override;
    Task<Result<std::optional<std::uint64_t>>> head(std::string key) override;
    Task<Result<void>> put(std::string key, Bytes bytes) override;
    Task<Result<void>> del(std::string key) override;
    Task<Result<std::vector<ObjectInfo>>> list(std::string prefix) override;
    Task<Result<std::string>> multipart_start(std::string key) override;
    Task<Result<std::string>> multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                             Bytes bytes) override;
    Task<Result<void>> multipart_complete(std::string key, std::string upload_id,
                                          std::vector<std::string> tags) override;
    Task<Result<void>> multipart_abort(std::string key, std::string upload_id) override;

    S3Store(std::shared_ptr<const Presigner> presigner, std::shared_ptr<api::HttpClient> http)
        : presigner_(std::move(presigner)), http_(std::move(http)) {}

    // The listing's bound (max_listed); tests lower it.
    std::size_t most_listed = max_listed;

private:
    // Signs, sends and checks one operation.
    Task<Result<api::HttpResponse>> exchange(S3Op op, std::string what, std::optional<ByteRange> range,
                                             std::optional<Bytes> body) const;

    std::shared_ptr<const Presigner> presigner_;
    std::shared_ptr<api::HttpClient> http_;
};

// The store of a bucket kept in the service's storage: every request is
// presigned by the service.
std::shared_ptr<ObjectStore> platform_store(api::ApiClient api, BucketId bucket);

}  // namespace tb::store
