#include "record_codec.hpp"
#include "share.hpp"

#include <fmt/format.h>

#include "b64.hpp"
#include "seal.hpp"
#include "vault.hpp"

namespace tb::share {

Grant Grant::make(const vault::BucketRecord& bucket, const std::map<std::uint32_t, Key32>& keyring,
                  ::tb::keys::IdentityPublic owner, ::tb::keys::IdentityPublic recipient, Access access,
                  const Clock& clock) {
    Grant g;
    g.bucket_id = bucket.id;
    g.bucket_name = bucket.name;
    g.owner = owner;
    g.recipient = recipient;
    for (const auto& [epoch, key] : keyring) g.keys.emplace(epoch, b64::enc_secret(key.bytes()));
    g.access = std::move(access);
    g.issued_at = clock.now();
    return g;
}

crypto::SecretBytes signing_bytes(const Grant& grant) {
    json::Out text;
    json::write_text(text, grant);
    crypto::SecretBytes out(grant_label.begin(), grant_label.end());
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Result<Bytes> Grant::seal(const ::tb::keys::Identity& owner_identity) const {
    if (owner_identity.pub() != owner) return fail(Error::Kind::Other, "grant owner mismatch");
    SignedGrant signed_grant{*this, owner_identity.sign(signing_bytes(*this))};
    json::Out text;
    json::write_text(text, signed_grant);
    return seal::seal_to(recipient.x25519, grant_label, text);
}

Result<Grant> Grant::open(crypto::BytesView sealed, const ::tb::keys::Identity& me) {
    auto own = me.pub();
    auto plain = TRY(seal::open_with_aad(me.x25519_secret(), grant_label, own.x25519, sealed));
    auto signed_grant =
        TRY(json::from_text<SignedGrant>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    if (signed_grant.grant.recipient != own)
        return fail(Error::Kind::Signature, "grant is addressed to someone else");
    auto verified = ::tb::keys::verify_ed25519(signed_grant.grant.owner.ed25519, signing_bytes(signed_grant.grant),
                                         signed_grant.sig);
    if (!verified) return fail(Error::Kind::Signature, "bad signature");
    return std::move(signed_grant.grant);
}

vault::BucketRecord Grant::into_record(std::optional<std::string> folder, const Clock& clock) && {
    vault::BucketRecord rec;
    rec.id = bucket_id;
    rec.name = std::move(bucket_name);
    rec.role = vault::Role::reader;
    rec.owner = owner;
    switch (access.type) {
        case Access::Type::platform: rec.backend.type = vault::Backend::Type::platform; break;
        case Access::Type::s3:
            rec.backend.type = vault::Backend::Type::s3;
            rec.backend.config = std::move(access.config);
            break;
        case Access::Type::snapshot:
            rec.backend.type = vault::Backend::Type::local;
            rec.backend.path = folder.value_or("");
            break;
    }
    rec.keys = std::move(keys);
    rec.added_at = clock.now();
    return rec;
}

}  // namespace tb::share

namespace tb::json {

using share::Access;

Result<Access> Codec<Access>::read(Cursor& c) {
    if (!c.is(Kind::object)) return std::unexpected(type_error(c, "internally tagged enum Access"));
    // The tag and the one member a variant may need, each at its only place.
    std::optional<Cursor> type, config;
    bool type_twice = false, config_twice = false;
    Cursor at = c;
    at.next();
    while (!at.is(Kind::end)) {
        auto key = at.str();
        at.next();
        if (key == "type") {
            if (type) type_twice = true;
            else type.emplace(at);
        }
        if (key == "config") {
            if (config) config_twice = true;
            else config.emplace(at);
        }
        at.skip();
    }
    if (!type) return std::unexpected(missing_field("type"));
    if (type_twice) return std::unexpected(duplicate_field("type"));
    if (!type->is(Kind::string)) return std::unexpected(type_error(*type, "variant identifier"));
    auto tag = type->str();
    Access out;
    if (tag == "platform") {
        out.type = Access::Type::platform;
    } else if (tag == "snapshot") {
        out.type = Access::Type::snapshot;
    } else if (tag == "s3") {
        if (!config) return std::unexpected(missing_field("config"));
        if (config_twice) return std::unexpected(duplicate_field("config"));
        auto s3 = Codec<store::S3Config>::read(*config);
        if (!s3) return std::unexpected(std::move(s3).error());
        out.type = Access::Type::s3;
        out.config = std::move(*s3);
    } else {
        return std::unexpected(error(
            fmt::format("unknown variant `{}`, expected one of `platform`, `s3`, `snapshot`", tag)));
    }
    c.skip();
    return out;
}

void Codec<Access>::write(Out& out, const Access& a) {
    switch (a.type) {
        case Access::Type::platform: out += R"({"type":"platform"})"; return;
        case Access::Type::snapshot: out += R"({"type":"snapshot"})"; return;
        case Access::Type::s3:
            out += R"({"type":"s3","config":)";
            Codec<store::S3Config>::write(out, a.config);
            out += '}';
            return;
    }
}

Value Codec<Access>::value(const Access& a) {
    switch (a.type) {
        case Access::Type::platform: return Value{{"type", "platform"}};
        case Access::Type::snapshot: return Value{{"type", "snapshot"}};
        case Access::Type::s3: break;
    }
    return Value{{"type", "s3"}, {"config", Codec<store::S3Config>::value(a.config)}};
}

template struct Codec<share::Grant>;
template struct Codec<share::SignedGrant>;

}  // namespace tb::json
