#include "bucket_fixture.hpp"

#include <stdexcept>

#include "block_on.hpp"
#include "runtime.hpp"
#include "testing.hpp"

namespace tb::testing {

void BucketFixture::lay_out(store::ObjectStore& store, const Clock& clock) const {
    bucket::BucketManifest m;
    m.bucket_id = id;
    m.owner = identity().pub();
    m.created_at = clock.now();
    m.sig = identity().sign(m.signing_bytes());
    auto text = m.to_json();
    std::string manifest = "bucket.json";
    auto put = block_on(shared_runtime(), store.put(manifest, crypto::Bytes(text.begin(), text.end())));
    if (!put) throw std::runtime_error(put.error().text());
    add_key(store, 0, key0);
}

void BucketFixture::add_key(store::ObjectStore& store, std::uint32_t epoch, const Key32& key) const {
    auto wrapped = crypto::wrap_key(master.bucket_wrap_key(), key, bucket::bucket_key_aad(id, epoch));
    auto put = block_on(shared_runtime(), store.put(bucket::epoch_key(epoch), std::move(wrapped)));
    if (!put) throw std::runtime_error(put.error().text());
}

bucket::Writer BucketFixture::writer(const Clock& clock) const {
    auto device = keys::DeviceKey::generate();
    auto cert = identity().issue_device_cert(device.id(), device.pub(), "test device", std::nullopt, clock);
    return bucket::Writer{std::move(cert), std::move(device)};
}

std::shared_ptr<bucket::Bucket> BucketFixture::open(std::shared_ptr<store::ObjectStore> store, bool writable,
                                                    const Clock& clock) const {
    index::Keyring ring{{0, key0}};
    std::optional<bucket::Writer> w;
    if (writable) w = writer(clock);
    return std::make_shared<bucket::Bucket>(std::move(store), id, identity().pub(), std::move(ring), std::move(w),
                                            clock);
}

Result<std::shared_ptr<bucket::Bucket>> BucketFixture::open_synced(std::shared_ptr<store::ObjectStore> store,
                                                                   std::optional<bucket::Writer> writer,
                                                                   const Clock& clock) const {
    index::Keyring ring{{0, key0}};
    return block_on(shared_runtime(), 
        bucket::Bucket::open(std::move(writer), std::move(store), id, identity().pub(), std::move(ring), clock));
}

std::optional<FaultyStore::Armed> FaultyStore::take(std::vector<Armed>& faults, auto match) {
    std::lock_guard g(m_);
    for (auto& f : faults) {
        if (f.times > 0 && match(f)) {
            --f.times;
            return f;
        }
    }
    return std::nullopt;
}

void FaultyStore::fail_puts(std::string prefix, int times, Error error, bool lands) {
    std::lock_guard g(m_);
    puts_.push_back({std::move(prefix), 0, times, std::move(error), lands});
}

void FaultyStore::fail_part(std::uint16_t part, int times, Error error) {
    std::lock_guard g(m_);
    parts_.push_back({"", part, times, std::move(error)});
}

void FaultyStore::fail_complete(int times, Error error) {
    std::lock_guard g(m_);
    completes_.push_back({"", 0, times, std::move(error)});
}

void FaultyStore::fail_dels(std::string prefix, int times, Error error) {
    std::lock_guard g(m_);
    dels_.push_back({std::move(prefix), 0, times, std::move(error)});
}

void FaultyStore::on_get_range(RangeHook hook) {
    std::lock_guard g(m_);
    range_hook_ = std::move(hook);
}

std::vector<std::uint16_t> FaultyStore::parts_sent() const {
    std::lock_guard g(m_);
    return sent_;
}

std::vector<std::string> FaultyStore::uploads_started() const {
    std::lock_guard g(m_);
    return started_;
}

Task<Result<void>> FaultyStore::put(std::string key, crypto::Bytes bytes) {
    auto fault = take(puts_, [&](const Armed& f) { return key.starts_with(f.prefix); });
    if (fault && !fault->lands) co_return std::unexpected(fault->error);
    auto r = co_await inner_->put(std::move(key), std::move(bytes));
    if (fault) co_return std::unexpected(fault->error);
    co_return r;
}

Task<Result<crypto::Bytes>> FaultyStore::get_range(std::string key, std::uint64_t offset, std::uint64_t length) {
    RangeHook hook;
    {
        std::lock_guard g(m_);
        hook = range_hook_;
    }
    if (hook) {
        if (auto error = hook(key, offset, length)) co_return std::unexpected(std::move(*error));
    }
    co_return co_await inner_->get_range(std::move(key), offset, length);
}

Task<Result<void>> FaultyStore::del(std::string key) {
    auto fault = take(dels_, [&](const Armed& f) { return key.starts_with(f.prefix); });
    if (fault) co_return std::unexpected(fault->error);
    co_return co_await inner_->del(std::move(key));
}

Task<Result<std::string>> FaultyStore::multipart_start(std::string key) {
    auto r = co_await inner_->multipart_start(std::move(key));
    if (r) {
        std::lock_guard g(m_);
        started_.push_back(*r);
    }
    co_return r;
}

Task<Result<std::string>> FaultyStore::multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                                      crypto::Bytes bytes) {
    auto fault = take(parts_, [&](const Armed& f) { return f.part == part; });
    if (fault) co_return std::unexpected(fault->error);
    {
        std::lock_guard g(m_);
        sent_.push_back(part);
    }
    co_return co_await inner_->multipart_part(std::move(key), std::move(upload_id), part, std::move(bytes));
}

Task<Result<void>> FaultyStore::multipart_complete(std::string key, std::string upload_id,
                                                   std::vector<std::string> tags) {
    auto fault = take(completes_, [](const Armed&) { return true; });
    if (fault) co_return std::unexpected(fault->error);
    co_return co_await inner_->multipart_complete(std::move(key), std::move(upload_id), std::move(tags));
}

}  // namespace tb::testing
