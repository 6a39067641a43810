// Emergency access: the kit a grantor signs and seals to a trusted contact,
// opening it and the grantor's vaults on the contact's side, the contact
// records of the service, the upload of kits, and the read-only presigner
// through which a contact reads a grantor's buckets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api.hpp"
#include "bucket.hpp"
#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "ids.hpp"
#include "json.hpp"
#include "keys.hpp"
#include "proto.hpp"
#include "time.hpp"

namespace tb::vault {
struct VaultConfig;
struct Grantee;
}

namespace tb::emergency {

using crypto::Key32;
using crypto::SecretString;

inline constexpr std::string_view info_label = "tambrel/emergency/v2";

// Bucket id text → display name, in id-text order.
using BucketNames = std::map<std::string, std::string>;

// ---- the kit ----

struct Kit {
    std::string grantor_user_id;
    std::string grantee_user_id;
    keys::IdentityPublic grantor;
    keys::IdentityPublic grantee;
    SecretString items_key;                 // base64url
    std::optional<SecretString> files_key;  // base64url
    BucketNames bucket_names;
    Time issued_at;

    friend bool operator==(const Kit&, const Kit&) = default;
    static constexpr std::string_view json_name = "Kit";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("grantor_user_id", &Kit::grantor_user_id),
                          req("grantee_user_id", &Kit::grantee_user_id),
                          req("grantor", &Kit::grantor),
                          req("grantee", &Kit::grantee),
                          req("items_key", &Kit::items_key),
                          opt_omit("files_key", &Kit::files_key),
                          def_omit("bucket_names", &Kit::bucket_names),
                          req("issued_at", &Kit::issued_at)};
    }
};

struct SignedKit {
    Kit kit;
    crypto::Bytes sig;

    friend bool operator==(const SignedKit&, const SignedKit&) = default;
    static constexpr std::string_view json_name = "SignedKit";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("kit", &SignedKit::kit), req<b64::bytes>("sig", &SignedKit::sig)};
    }
};

struct OpenedKit {
    Key32 items_key;
    std::optional<Key32> files_key;
    BucketNames bucket_names;
};

// The owned buckets in the service's storage, and the SHA-256 (lower-case
// hex) of the map's compact JSON.
std::pair<BucketNames, std::string> bucket_names(const vault::VaultConfig& cfg);

// The label followed by the kit's compact JSON.
Result<crypto::SecretBytes> signing_bytes(const Kit& kit);

// The sealed kit text for the grantee.
Result<std::string> seal_kit(const keys::MasterKey& master, std::string_view grantor_user_id,
                             std::string_view grantee_user_id, const keys::IdentityPublic& grantee,
                             const BucketNames& names, const Clock& clock = Clock::system());

Result<OpenedKit> open_kit_full(std::string_view sealed, std::string_view grantor_user_id, std::string_view own_user_id,
                                const keys::Identity& own, const keys::IdentityPublic& grantor);
// The items key alone.
Result<Key32> open_kit(std::string_view sealed, std::string_view grantor_user_id, std::string_view own_user_id,
                       const keys::Identity& own, const keys::IdentityPublic& grantor);

// ---- what the service answers a grantee ----

struct EmergencyProject {
    proto::SecretProjectInfo project;
    std::vector<proto::SecretEnvInfo> envs;

    friend bool operator==(const EmergencyProject&, const EmergencyProject&) = default;
    static constexpr std::string_view json_name = "EmergencyProject";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("project", &EmergencyProject::project), req("envs", &EmergencyProject::envs)};
    }
};

struct AccessResp {
    std::string grantor_user_id;
    std::optional<std::string> grantor_email;
    keys::IdentityPublic grantor_identity;
    std::string kit;
    std::vector<EmergencyProject> projects;
    std::vector<proto::BucketInfo> buckets;

    friend bool operator==(const AccessResp&, const AccessResp&) = default;
    static constexpr std::string_view json_name = "AccessResp";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("grantor_user_id", &AccessResp::grantor_user_id),
                          opt("grantor_email", &AccessResp::grantor_email),
                          req("grantor_identity", &AccessResp::grantor_identity),
                          req("kit", &AccessResp::kit),
                          req("projects", &AccessResp::projects),
                          def("buckets", &AccessResp::buckets)};
    }
};

// The grantor's vaults as far as the kit's items key opens them: a slot the
// manifest does not know, or whose key id it does not hold, is left out.
Result<secrets::SecretsBook> open_access(const AccessResp& access, std::string_view own_user_id,
                                         const keys::Identity& own);

// ---- contacts ----

enum class ContactStatus : std::uint8_t { invited, ready, waiting, granted };
std::string_view status_name(ContactStatus status);

}  // namespace tb::emergency

namespace tb::json {
// One of the four texts; any other fails naming it and the four.
template <>
struct Codec<emergency::ContactStatus> {
    static Result<emergency::ContactStatus> read(Cursor& c);
    static void write(Out& out, emergency::ContactStatus s) { write_string(out, emergency::status_name(s)); }
    static Value value(emergency::ContactStatus s) { return std::string(emergency::status_name(s)); }
};
}  // namespace tb::json

namespace tb::emergency {

struct ContactInfo {
    std::string id;
    std::string grantor_user_id;
    std::optional<std::string> grantor_email;
    std::string email;
    std::optional<std::string> grantee_user_id;
    std::int32_t wait_days = 0;
    ContactStatus status = ContactStatus::invited;
    bool sealed = false;
    std::optional<Time> requested_at;
    std::optional<Time> approves_at;
    Time created_at;
    std::optional<keys::IdentityPublic> identity;
    std::optional<Time> grantor_last_active;

    friend bool operator==(const ContactInfo&, const ContactInfo&) = default;
    static constexpr std::string_view json_name = "ContactInfo";
    static constexpr auto json_fields() {
        using namespace json;
        using C = ContactInfo;
        return std::tuple{req("id", &C::id),
                          req("grantor_user_id", &C::grantor_user_id),
                          opt("grantor_email", &C::grantor_email),
                          req("email", &C::email),
                          opt("grantee_user_id", &C::grantee_user_id),
                          req("wait_days", &C::wait_days),
                          req("status", &C::status),
                          req("sealed", &C::sealed),
                          opt("requested_at", &C::requested_at),
                          opt("approves_at", &C::approves_at),
                          req("created_at", &C::created_at),
                          opt("identity", &C::identity),
                          opt("grantor_last_active", &C::grantor_last_active)};
    }
};

struct ContactsResp {
    std::vector<ContactInfo> trusted;
    std::vector<ContactInfo> trusted_by;

    friend bool operator==(const ContactsResp&, const ContactsResp&) = default;
    static constexpr std::string_view json_name = "ContactsResp";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("trusted", &ContactsResp::trusted), req("trusted_by", &ContactsResp::trusted_by)};
    }
};

struct PutKitReq {
    std::string kit;

    friend bool operator==(const PutKitReq&, const PutKitReq&) = default;
    static constexpr std::string_view json_name = "PutKitReq";
    static constexpr auto json_fields() { return std::tuple{json::req("kit", &PutKitReq::kit)}; }
};

struct AddContactReq {
    std::string email;
    std::int32_t wait_days = 0;
    std::optional<std::string> lang;

    friend bool operator==(const AddContactReq&, const AddContactReq&) = default;
    static constexpr std::string_view json_name = "AddContactReq";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("email", &AddContactReq::email), req("wait_days", &AddContactReq::wait_days),
                          opt_omit("lang", &AddContactReq::lang)};
    }
};

// The contact calls. The contact id is escaped into one path segment; "",
// "." and ".." fail. Each reply must be the contact record.
// POST "/v1/emergency".
Task<Result<ContactInfo>> add_contact(const api::ApiClient& api, AddContactReq req);
// POST "/v1/emergency/{id}/{step}" without a body: "request", "approve" or "reject".
Task<Result<ContactInfo>> contact_step(const api::ApiClient& api, std::string_view id, std::string_view step);
// DELETE "/v1/emergency/{id}".
Task<Result<void>> remove_contact(const api::ApiClient& api, std::string_view id);

// Identities the owner confirmed, by relationship id.
using Pins = std::map<std::string, vault::Grantee>;

// Whether the contact's account and identity are the ones pinned under its id.
bool confirmed(const ContactInfo& contact, const Pins& pins);
// Pinned under its id, with an account or identity other than the pin's.
bool identity_changed(const ContactInfo& contact, const Pins& pins);

// {"ops": [...]}, the same body as a bucket owner's presign request.
using EmergencyPresignReq = proto::PresignReq;

// Seals and uploads a kit, one after the other, for every contact of the
// grantor's whose account and identity are confirmed in `pins` and that is
// unsealed (or every such one with `force`); a listed identity alone gets
// nothing. The count uploaded, or the first failure; uploads before it stay.
Task<Result<std::size_t>> seal_pending(api::ApiClient api, keys::MasterKey master, std::string own_user_id,
                                       std::vector<ContactInfo> contacts, Pins pins, BucketNames names, bool force);

// A grantee's presigner for one bucket of a grantor: reading only.
struct EmergencyPresigner final : store::Presigner {
    api::ApiClient api;
    std::string relationship;
    BucketId bucket;

    EmergencyPresigner(api::ApiClient api, std::string relationship, BucketId bucket)
        : api(std::move(api)), relationship(std::move(relationship)), bucket(bucket) {}
    // Anything but "get", "head" and "list" fails at once with Permission
    // "emergency access is read-only"; nothing is sent.
    Task<Result<std::vector<store::SignedRequest>>> presign(std::vector<store::S3Op> ops) const override;
};

// A grantor's bucket as the grantee reads it: an S3 store driven by the
// emergency presigner of `relationship`, the keys unwrapped with the kit's
// files key, no writer.
Task<Result<std::shared_ptr<bucket::Bucket>>> open_bucket(api::ApiClient api, std::string relationship,
                                                         BucketId bucket, keys::IdentityPublic grantor,
                                                         Key32 files_key);

}  // namespace tb::emergency
