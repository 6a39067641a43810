// Bucket share grants: what gives another account read access to one bucket,
// signed by the owner's identity and sealed to the recipient's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "presign_records.hpp"
#include "time.hpp"

namespace tb::vault {
struct BucketRecord;
}

namespace tb::share {

using crypto::Bytes;
using crypto::Key32;
using crypto::SecretString;

// The signing label, and the HPKE info of a sealed grant.
inline constexpr std::string_view grant_label = "tambrel/grant/v1";

// How the recipient reaches the stored objects.
struct Access {
    enum class Type : std::uint8_t { platform, s3, snapshot };
    Type type = Type::platform;
    store::S3Config config;  // s3 only

    friend bool operator==(const Access&, const Access&) = default;
};

}  // namespace tb::share

namespace tb::json {
template <>
struct Codec<share::Access> {
    static Result<share::Access> read(Cursor& c);
    static void write(Out& out, const share::Access& a);
    static Value value(const share::Access& a);
};
}  // namespace tb::json

namespace tb::share {

struct Grant {
    BucketId bucket_id;
    std::string bucket_name;
    keys::IdentityPublic owner;
    keys::IdentityPublic recipient;
    std::map<std::uint32_t, SecretString> keys;  // epoch → base64url bucket key
    Access access;
    Time issued_at;

    // The record's id and name, every key of `keyring`, issued now.
    static Grant make(const vault::BucketRecord& bucket, const std::map<std::uint32_t, Key32>& keyring,
                      ::tb::keys::IdentityPublic owner, ::tb::keys::IdentityPublic recipient, Access access,
                      const Clock& clock = Clock::system());
    // Signed by `owner` (which must be the grant's owner) and sealed to the recipient.
    Result<Bytes> seal(const ::tb::keys::Identity& owner) const;
    // Opens a grant sealed to `me` and checks its owner's signature.
    static Result<Grant> open(crypto::BytesView sealed, const ::tb::keys::Identity& me);
    // The recipient's read-only record; `folder` is used for snapshots only.
    vault::BucketRecord into_record(std::optional<std::string> folder, const Clock& clock = Clock::system()) &&;

    friend bool operator==(const Grant&, const Grant&) = default;

    static constexpr std::string_view json_name = "Grant";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("bucket_id", &Grant::bucket_id), req("bucket_name", &Grant::bucket_name),
                          req("owner", &Grant::owner),         req("recipient", &Grant::recipient),
                          req("keys", &Grant::keys),           req("access", &Grant::access),
                          req("issued_at", &Grant::issued_at)};
    }
};

struct SignedGrant {
    Grant grant;
    Bytes sig;

    static constexpr std::string_view json_name = "SignedGrant";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("grant", &SignedGrant::grant), req<b64::bytes>("sig", &SignedGrant::sig)};
    }
};

// The label followed by the grant's compact JSON.
crypto::SecretBytes signing_bytes(const Grant& grant);

}  // namespace tb::share

namespace tb::json {
extern template struct Codec<share::Grant>;
extern template struct Codec<share::SignedGrant>;
}  // namespace tb::json
