/*
 * Two vault keys of a grantor travel to a trusted contact as one sealed text, and this code makes,
 * uploads, opens and uses that text. The sending half runs from seal_pending through the pin check
 * to seal_kit and the PUT. The receiving half runs through open_kit_full, which unseals, checks
 * the addressing and verifies the signature before it releases a key. The items key then opens
 * projects in open_access, and the files key opens a bucket through a presigner that signs reads
 * only. Both halves share one label and one JSON encoding of the kit, so a change to either must
 * be made on both sides at once.
 */
#include "emergency.hpp"

#include <fmt/format.h>

#include <array>
#include <variant>

#include "b64.hpp"
#include "record_codec.hpp"
#include "s3.hpp"
#include "seal.hpp"
#include "store.hpp"
#include "vault.hpp"

namespace tb::emergency {

namespace {

// Serves as the sealing context in seal_kit and open_kit_full, and the same text prefixes the
// signed message, so a kit made under another label neither opens nor verifies. The view points at
// a constant and cannot dangle.
crypto::BytesView label() {
    return {reinterpret_cast<const std::uint8_t*>(info_label.data()), info_label.size()};
}

// Borrows the characters without copying, so the string behind the view must outlive the use of
// the result.
crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Compact JSON of a record holding keys, in wiping text.
template <class T>
SecretString secret_text(const T& record) {
    json::Out out;
    json::write_text(out, record);
    return out;
}

SecretString key_text(const Key32& key) { return b64::enc_secret(key.bytes()); }

// A 32-byte key from its base64url text; another length is the crypto error.
Result<Key32> key_of(const SecretString& text) {
    auto raw = b64::dec_secret(text.view());
    // Text that does not decode keeps the decoder's own error; only decoded bytes of the wrong
    // length, say 31, become the crypto error.
    if (!raw) return std::unexpected(std::move(raw).error());
    auto key = Key32::from_slice(*raw);
    if (!key) return fail(Error::crypto());
    return std::move(*key);
}

}  // namespace

// The map sorts by id, so the hash does not depend on the order of the buckets in the config. With
// no matching bucket the hash is that of an empty map's JSON, not of an empty string.
std::pair<BucketNames, std::string> bucket_names(const vault::VaultConfig& cfg) {
    BucketNames names;
    for (const auto& b : cfg.buckets)
        if (b.role == vault::Role::owner && b.backend.type == vault::Backend::Type::platform)
            names.emplace(b.id.to_string(), b.name);
    // Rendered before the return moves the map away, since the hash needs its contents.
    std::string text = json::to_text(names);
    return {std::move(names), store::hex(crypto::sha256(bytes_of(text)))};
}

// The signer and the verifier both build the message from a Kit value, not from the bytes that
// were sent. Reading a kit and writing it again must therefore give the same text, including the
// omission of an absent files key or of empty bucket names; otherwise a genuine signature fails.
Result<crypto::SecretBytes> signing_bytes(const Kit& kit) {
    SecretString text = secret_text(kit);
    crypto::SecretBytes out(info_label.begin(), info_label.end());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Result<std::string> seal_kit(const keys::MasterKey& master, std::string_view grantor_user_id,
                             std::string_view grantee_user_id, const keys::IdentityPublic& grantee,
                             const BucketNames& names, const Clock& clock) {
    keys::Identity identity = master.identity();
    SignedKit signed_kit;
    Kit& kit = signed_kit.kit;
    kit.grantor_user_id = grantor_user_id;
    kit.grantee_user_id = grantee_user_id;
    kit.grantor = identity.pub();
    kit.grantee = grantee;
    kit.items_key = key_text(master.secrets_key());
    kit.files_key = key_text(master.bucket_wrap_key());
    kit.bucket_names = names;
    kit.issued_at = clock.now();
    // Every kit field has to be set by now: the signature covers all of them, and a later change
    // would make the grantee's check fail.
    auto message = TRY(signing_bytes(kit));
    signed_kit.sig = identity.sign(message);
    SecretString plaintext = secret_text(signed_kit);
    // The signature goes inside the sealed text, so only someone who can unseal the kit sees who
    // signed it.
    auto sealed = TRY(seal::seal_to(grantee.x25519, label(), bytes_of(plaintext.view())));
    return b64::enc(sealed);
}

// The order matters: the kit's keys are decoded only after the addressing and the signature have
// passed, so a caller never receives a key from a kit that failed a check.
Result<OpenedKit> open_kit_full(std::string_view sealed, std::string_view grantor_user_id, std::string_view own_user_id,
                                const keys::Identity& own, const keys::IdentityPublic& grantor) {
    const keys::IdentityPublic own_pub = own.pub();
    auto raw = TRY(b64::dec(sealed));
    auto plaintext = TRY(seal::open_with_aad(own.x25519_secret(), label(), own_pub.x25519, raw));
    auto signed_kit = TRY(json::from_text<SignedKit>(
                             std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size())));
    const Kit& kit = signed_kit.kit;
    // The signature shows who wrote the kit, not for whom. Without this comparison, a kit the
    // grantor signed for another contact and which was then sealed again to this one would be
    // accepted.
    if (kit.grantee != own_pub || kit.grantee_user_id != own_user_id || kit.grantor_user_id != grantor_user_id)
        return fail(Error::Kind::Signature, "the emergency key is addressed to someone else");
    if (kit.grantor != grantor) return fail(Error::Kind::Signature, "the emergency key does not belong to that person");
    auto message = TRY(signing_bytes(kit));
    // Verified with the key the caller expects rather than one taken on the kit's word; the
    // comparison above has already shown the two to be equal.
    TRY_VOID(keys::verify_ed25519(grantor.ed25519, message, signed_kit.sig));
    OpenedKit out;
    out.items_key = TRY(key_of(kit.items_key));
    // A kit without a files key is valid and leaves the field empty, but one that is present and
    // malformed fails the whole opening.
    if (kit.files_key) {
        auto files = TRY(key_of(*kit.files_key));
        out.files_key = std::move(files);
    }
    out.bucket_names = kit.bucket_names;
    return out;
}

Result<Key32> open_kit(std::string_view sealed, std::string_view grantor_user_id, std::string_view own_user_id,
                       const keys::Identity& own, const keys::IdentityPublic& grantor) {
    // Runs every check of the full opening, so a malformed files key fails here too although only
    // the items key is returned.
    auto opened = TRY(open_kit_full(sealed, grantor_user_id, own_user_id, own, grantor));
    return std::move(opened.items_key);
}

namespace {

// Keys form a chain: the items key opens the manifest, and the manifest holds the keys that open
// the environments. Names and the default flag are copied from the manifest, not from the
// service's plain fields.
Result<secrets::Project> open_project(const EmergencyProject& ep, const Key32& items_key) {
    const auto& info = ep.project;
    auto sealed_manifest = TRY(b64::dec(info.manifest));
    auto manifest = TRY(secrets::Manifest::open(items_key, info.project_id, sealed_manifest));
    secrets::Project project;
    project.manifest = std::move(manifest);
    project.remote_version = info.version;
    for (const auto& env : ep.envs) {
        auto meta = project.manifest.envs.find(env.env_id);
        if (meta == project.manifest.envs.end()) continue;
        auto key = meta->second.key_by_id(env.key_id);
        if (!key) continue;
        // From here a failure is no longer skipped: a slot whose key is known but whose blob does
        // not decode or open fails the project, and through it the whole of open_access.
        auto blob = TRY(b64::dec(env.blob));
        auto data = TRY(secrets::EnvData::open(*key, info.project_id, env.env_id, env.version, blob));
        data.project_name = project.manifest.name;
        data.env_name = meta->second.name;
        data.is_default = project.manifest.is_default;
        // If the reply lists an environment twice, the later entry replaces the earlier one.
        project.envs.insert_or_assign(env.env_id, std::move(data));
    }
    return project;
}

}  // namespace

Result<secrets::SecretsBook> open_access(const AccessResp& access, std::string_view own_user_id,
                                         const keys::Identity& own) {
    auto items_key = TRY(open_kit(access.kit, access.grantor_user_id, own_user_id, own, access.grantor_identity));
    secrets::SecretsBook book;
    for (const auto& ep : access.projects) {
        auto project = TRY(open_project(ep, items_key));
        // A repeated project id keeps the last entry. With no projects the book is empty, yet the
        // kit must still have opened.
        book.projects.insert_or_assign(ep.project.project_id, std::move(project));
    }
    return book;
}

// ---- contacts ----

namespace {
// The order must match ContactStatus, because the index is the enum value in both directions:
// "waiting" at index 2 is ContactStatus::waiting. The codec's error message spells out the same
// four words and has to follow any change.
constexpr std::array<std::string_view, 4> status_names{"invited", "ready", "waiting", "granted"};
}

std::string_view status_name(ContactStatus status) { return status_names[static_cast<std::size_t>(status)]; }

// An absent account or identity compares unequal to the pinned one, so a contact who has not
// joined yet is never confirmed.
bool confirmed(const ContactInfo& contact, const Pins& pins) {
    auto pin = pins.find(contact.id);
    return pin != pins.end() && contact.grantee_user_id == pin->second.user_id &&
           contact.identity == pin->second.identity;
}

// Not the opposite of confirmed: without a pin both return false. A pinned contact whose account
// or identity is now missing counts as changed.
bool identity_changed(const ContactInfo& contact, const Pins& pins) {
    return pins.contains(contact.id) && !confirmed(contact, pins);
}

// The parameters are taken by value because the coroutine still uses them after suspending at each
// upload, when references to the caller's objects might no longer be valid.
Task<Result<std::size_t>> seal_pending(api::ApiClient api, keys::MasterKey master, std::string own_user_id,
                                       std::vector<ContactInfo> contacts, Pins pins, BucketNames names, bool force) {
    std::size_t count = 0;
    for (const auto& c : contacts) {
        if (c.sealed && !force) continue;
        if (c.grantor_user_id != own_user_id) continue;
        // The service names the contact; only the owner's confirmation
        // makes its identity one to seal to.
        if (!confirmed(c, pins)) continue;
        // The lookup cannot throw, since confirmed has just found this pin. Sealing uses the
        // pinned values, so what the owner confirmed decides who can open the kit.
        const vault::Grantee& pin = pins.at(c.id);
        auto kit = seal_kit(master, own_user_id, pin.user_id, pin.identity, names);
        // Spelled out instead of using TRY, whose plain return is not allowed in a coroutine.
        if (!kit) co_return std::unexpected(std::move(kit).error());
        auto upload = api.emergency_put_kit(c.id, std::move(*kit));
        auto stored = co_await std::move(upload);
        if (!stored) co_return std::unexpected(std::move(stored).error());
        ++count;
    }
    co_return count;
}

Task<Result<std::vector<store::SignedRequest>>> EmergencyPresigner::presign(std::vector<store::S3Op> ops) const {
    // The whole batch is checked before any of it is sent, so one write among ten reads refuses
    // all eleven. Reads are listed rather than writes, so a kind of operation added later is
    // refused until it is named here.
    for (const auto& op : ops) {
        bool reads = std::holds_alternative<store::S3Op::Get>(op.v) || std::holds_alternative<store::S3Op::Head>(op.v) ||
                     std::holds_alternative<store::S3Op::List>(op.v);
        if (!reads) co_return fail(Error::Kind::Permission, "emergency access is read-only");
    }
    auto sent = api.emergency_presign(relationship, bucket, std::move(ops));
    co_return co_await std::move(sent);
}

Task<Result<std::shared_ptr<bucket::Bucket>>> open_bucket(api::ApiClient api, std::string relationship,
                                                         BucketId bucket, keys::IdentityPublic grantor,
                                                         Key32 files_key) {
    auto presigner = std::make_shared<EmergencyPresigner>(std::move(api), std::move(relationship), bucket);
    std::shared_ptr<store::ObjectStore> store = store::S3Store::make(std::move(presigner));
    // The store is not moved here because opening the bucket below needs it again.
    auto loading = bucket::Bucket::load_keyring_with(store, bucket, std::move(files_key));
    auto ring = co_await std::move(loading);
    if (!ring) co_return std::unexpected(std::move(ring).error());
    // Read-only, but opened like any bucket: the grantor's manifest is
    // checked and the index synced before a file is listed.
    auto opening = bucket::Bucket::open(std::nullopt, std::move(store), bucket, std::move(grantor), std::move(*ring));
    co_return co_await std::move(opening);
}

}  // namespace tb::emergency

// ---- the service's emergency endpoints ----

namespace tb::api {

Task<Result<emergency::ContactsResp>> ApiClient::emergency_contacts() const {
    return get<emergency::ContactsResp>("/v1/emergency");
}

Task<Result<emergency::AccessResp>> ApiClient::emergency_access(std::string_view relationship) const {
    auto part = segment(relationship, "relationship id");
    // This is not a coroutine, so the error has to be wrapped in a task. The relationship view is
    // read only before the task is returned.
    if (!part) return failed<emergency::AccessResp>(std::move(part).error());
    return get<emergency::AccessResp>("/v1/emergency/" + *part + "/access");
}

Task<Result<emergency::ContactInfo>> ApiClient::emergency_put_kit(std::string_view relationship,
                                                                  std::string sealed_kit) const {
    auto part = segment(relationship, "relationship id");
    if (!part) return failed<emergency::ContactInfo>(std::move(part).error());
    return call<emergency::ContactInfo>(Method::Put, "/v1/emergency/" + *part + "/kit",
                                        emergency::PutKitReq{std::move(sealed_kit)});
}

}  // namespace tb::api

namespace tb::emergency {

namespace {
// Gives plain functions that return a task a way to fail before any request is made. It also works
// for void, because only the error is ever stored.
template <class T>
Task<Result<T>> refused(Error e) {
    co_return std::unexpected(std::move(e));
}
}  // namespace

Task<Result<ContactInfo>> add_contact(const api::ApiClient& api, AddContactReq req) {
    return api.post<ContactInfo>("/v1/emergency", req);
}

// Only the id is escaped; the step is appended as given, so callers pass one of the fixed words.
Task<Result<ContactInfo>> contact_step(const api::ApiClient& api, std::string_view id, std::string_view step) {
    auto part = api::segment(id, "relationship id");
    if (!part) return refused<ContactInfo>(std::move(part).error());
    return api.post<ContactInfo>("/v1/emergency/" + *part + "/" + std::string(step));
}

Task<Result<void>> remove_contact(const api::ApiClient& api, std::string_view id) {
    auto part = api::segment(id, "relationship id");
    if (!part) return refused<void>(std::move(part).error());
    return api.del("/v1/emergency/" + *part);
}

}  // namespace tb::emergency

namespace tb::api {

Task<Result<std::vector<store::SignedRequest>>> ApiClient::emergency_presign(std::string_view relationship,
                                                                             BucketId bucket,
                                                                             std::vector<store::S3Op> ops) const {
    auto part = segment(relationship, "relationship id");
    if (!part) return failed<std::vector<store::SignedRequest>>(std::move(part).error());
    return PlatformPresigner::requests_of(
        post<proto::PresignResp>("/v1/emergency/" + *part + "/buckets/" + bucket.to_string() + "/presign",
                                 emergency::EmergencyPresignReq{std::move(ops)}));
}

}  // namespace tb::api

namespace tb::json {

Result<emergency::ContactStatus> Codec<emergency::ContactStatus>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    for (std::size_t i = 0; i < emergency::status_names.size(); ++i) {
        if (emergency::status_names[i] != s) continue;
        // The cursor moves on only after a match, so an unknown text leaves it at the offending
        // value.
        c.next();
        return static_cast<emergency::ContactStatus>(i);
    }
    return std::unexpected(
        error(fmt::format("unknown variant `{}`, expected one of `invited`, `ready`, `waiting`, `granted`", s)));
}

}  // namespace tb::json
