// Fuzz target for a bucket's stored records: "bucket.json", index segment
// envelopes and bodies, revocations and object keys. The first byte picks
// the reader. A segment body that reads is sealed by a fixed device and
// opened back to the same body, so the whole opening path is reached.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bucket.hpp"
#include "index.hpp"
#include "keys.hpp"
#include "record_codec.hpp"

namespace {

namespace index = tb::index;
using tb::crypto::Key32;

Key32 filled(std::uint8_t b) {
    std::array<std::uint8_t, 32> s{};
    s.fill(b);
    return Key32(s);
}

// Members initialise in declaration order and cert is made from owner and device, so both must
// stay above it.
struct Fixed {
    tb::keys::Identity owner = tb::keys::MasterKey(filled(7)).identity();
    tb::keys::DeviceKey device = tb::keys::DeviceKey::from_parts(tb::DeviceId::from_bytes({3}), filled(8));
    tb::keys::DeviceCert cert = owner.issue_device_cert(device.id(), device.pub(), "fuzz", std::nullopt);
    // The keyring's one entry is under 1, the number segment() seals with; at(1) there throws if
    // this entry goes.
    index::Keyring keys{{1, filled(9)}};
    index::Revocations revoked;
    tb::BucketId bucket = tb::BucketId::from_bytes({4});
};

const Fixed& fixed() {
    // Built on the first call and kept for the whole process, so later inputs reuse the same keys
    // and certificate.
    static const Fixed f;
    return f;
}

void segment(std::string_view text) {
    const auto& f = fixed();
    // The same text is tried as an envelope and then as a body. Opening an envelope may fail; only
    // its write and reread must agree.
    if (auto env = tb::json::from_text<index::SegmentEnvelope>(text)) {
        (void)env->open(f.owner.ed25519_pub(), f.keys, f.revoked);
        auto again = tb::json::from_text<index::SegmentEnvelope>(tb::json::to_text(*env));
        if (!again || *again != *env) std::abort();
    }
    auto body = tb::json::from_text<index::SegmentBody>(text);
    if (!body) return;
    // These replace the ids read from the text before sealing, so the last comparison is with the
    // changed body.
    body->bucket_id = f.bucket;
    body->device_id = f.device.id();
    auto sealed = index::SegmentEnvelope::seal(*body, 1, f.keys.at(1), f.device, f.cert);
    // A body that reads may still be refused here, which ends the input quietly; once sealed, it
    // must open.
    if (!sealed) return;
    auto opened = sealed->open(f.owner.ed25519_pub(), f.keys, f.revoked);
    if (!opened || *opened != *body) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, and size - 1 would wrap to a huge length.
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        if (auto m = tb::bucket::BucketManifest::from_json(text)) {
            auto again = tb::bucket::BucketManifest::from_json(m->to_json());
            if (!again || *again != *m) std::abort();
        }
        break;
    case 1:
        segment(text);
        break;
    case 2:
        (void)index::parse_revocation({data + 1, size - 1}, fixed().owner.ed25519_pub());
        break;
    default:
        if (auto key = index::parse_segment_key(text)) {
            // The reread is an optional, so a refusal also differs from key and aborts.
            if (index::parse_segment_key(index::segment_key(key->first, key->second)) != key) std::abort();
        }
        (void)index::parse_decimal(text);
        break;
    }
    return 0;
}
