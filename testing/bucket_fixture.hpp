// A bucket laid out in a store as its owner's device makes it: "bucket.json"
// signed by the owner and "keys/0" wrapped with the master key's wrap key,
// and a writer certificate for a device of that owner.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bucket.hpp"

namespace tb::testing {

struct BucketFixture {
    keys::MasterKey master = keys::MasterKey::generate();
    BucketId id = BucketId::random();
    Key32 key0 = Key32::random();

    keys::Identity identity() const { return master.identity(); }
    // Writes "bucket.json" and "keys/0" into `store`.
    void lay_out(store::ObjectStore& store, const Clock& clock = Clock::system()) const;
    // "keys/{epoch}" holding `key` wrapped for that epoch.
    void add_key(store::ObjectStore& store, std::uint32_t epoch, const Key32& key) const;
    // A device of the owner allowed to write every bucket.
    bucket::Writer writer(const Clock& clock = Clock::system()) const;
    // The bucket opened from its parts with key 0 (and a writer unless read-only).
    std::shared_ptr<bucket::Bucket> open(std::shared_ptr<store::ObjectStore> store, bool writable = true,
                                         const Clock& clock = Clock::system()) const;
    // Bucket::open with key 0: the manifest checked and a first sync run.
    Result<std::shared_ptr<bucket::Bucket>> open_synced(std::shared_ptr<store::ObjectStore> store,
                                                        std::optional<bucket::Writer> writer,
                                                        const Clock& clock = Clock::system()) const;
};

// A store that passes everything to another one, records the parts sent,
// and fails the operations a test arms.
class FaultyStore final : public store::ObjectStore {
public:
    explicit FaultyStore(std::shared_ptr<store::ObjectStore> inner) : inner_(std::move(inner)) {}

    // The next `times` puts of keys beginning with `prefix` fail with `error`
    // (after the inner store took them, when `lands`).
    void fail_puts(std::string prefix, int times, Error error, bool lands = false);
    // Parts numbered `part` fail with `error` while `times` lasts.
    void fail_part(std::uint16_t part, int times, Error error);
    void fail_complete(int times, Error error);
    // The next `times` deletes of keys beginning with `prefix` fail with `error`.
    void fail_dels(std::string prefix, int times, Error error);
    // Sees every ranged read before it goes on, to record it or to change
    // the store under it; an error it returns is the read's answer.
    using RangeHook = std::function<std::optional<Error>(const std::string& key, std::uint64_t offset,
                                                         std::uint64_t length)>;
    void on_get_range(RangeHook hook);
    std::vector<std::uint16_t> parts_sent() const;
    std::vector<std::string> uploads_started() const;

    Task<Result<crypto::Bytes>> get(std::string key) override { return inner_->get(std::move(key)); }
    Task<Result<crypto::Bytes>> get_range(std::string key, std::uint64_t offset, std::uint64_t length) override;
    Task<Result<std::optional<std::uint64_t>>> head(std::string key) override { return inner_->head(std::move(key)); }
    Task<Result<void>> put(std::string key, crypto::Bytes bytes) override;
    Task<Result<void>> del(std::string key) override;
    Task<Result<std::vector<store::ObjectInfo>>> list(std::string prefix) override {
        return inner_->list(std::move(prefix));
    }
    Task<Result<std::string>> multipart_start(std::string key) override;
    Task<Result<std::string>> multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                             crypto::Bytes bytes) override;
    Task<Result<void>> multipart_complete(std::string key, std::string upload_id,
                                          std::vector<std::string> tags) override;
    Task<Result<void>> multipart_abort(std::string key, std::string upload_id) override {
        return inner_->multipart_abort(std::move(key), std::move(upload_id));
    }

private:
    struct Armed {
        std::string prefix;
        std::uint16_t part = 0;
        int times = 0;
        Error error{Error::Kind::Other};
        bool lands = false;
    };
    // The error of the first armed fault that matches, spending one of its times.
    std::optional<Armed> take(std::vector<Armed>& faults, auto match);

    std::shared_ptr<store::ObjectStore> inner_;
    mutable std::mutex m_;
    std::vector<Armed> puts_, parts_, completes_, dels_;
    RangeHook range_hook_;
    std::vector<std::uint16_t> sent_;
    std::vector<std::string> started_;
};

}  // namespace tb::testing
