/*
 * Links a new device to a vault by turning records into text codes and sealed messages. In the
 * exchange that starts from an offer, SetupOffer::create makes the session, join seals a
 * LinkRequest to the offer's key, open_join recovers it, approve or approve_with_secrets issues a
 * certificate and seals a grant to the request's key, and accept opens and checks that grant. A
 * LinkRequest can also travel as a text code of its own. Each sealing step has an opening step
 * that must use the same label and ephemeral key. The end of the file holds the JSON form of these
 * records.
 */
#include "pairing.hpp"

#include <fmt/format.h>

#include "b64.hpp"
#include "base32.hpp"
#include "record_codec.hpp"
#include "store.hpp"
#include "text.hpp"

namespace tb::pairing {
namespace {

crypto::BytesView bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Base64 of the record's JSON follows the prefix directly, with no separator, so from_code can cut
// it off by length alone.
template <class R>
std::string to_code(const R& record, std::string_view prefix) {
    auto text = json::to_text(record);
    std::string code(prefix);
    b64::append(code, bytes_of(text));
    return code;
}

// Surrounding whitespace is dropped, then the prefix is tested before anything is decoded. A link
// code given where a setup code is expected therefore fails with the caller's refusal text instead
// of a base64 or JSON error.
template <class R>
Result<R> from_code(std::string_view text, std::string_view prefix, std::string_view refusal) {
    auto code = text::trim(text);
    if (!code.starts_with(prefix)) return fail(Error::Kind::Format, std::string(refusal));
    auto raw = TRY(b64::dec(code.substr(prefix.size())));
    // This view borrows the bytes in raw, so raw has to stay alive until parsing is done.
    std::string_view json(reinterpret_cast<const char*>(raw.data()), raw.size());
    return json::from_text<R>(json);
}

// accept opens the result with the same grant_label and the request's ephemeral key; the label has
// to change on both sides together.
Result<crypto::Bytes> seal_grant(const LinkRequest& request, const LinkGrant& grant) {
    json::Out plain;
    json::write_text(plain, grant);
    return seal::seal_to(request.ephemeral, bytes_of(grant_label), bytes_of(plain.view()));
}

}  // namespace

std::string key_tag(seal::PublicKeyView key) {
    auto digest = crypto::sha256(key);
    return store::hex(crypto::BytesView(digest).first(8));
}

SetupOffer SetupOffer::create(const PublicKey& ephemeral, std::optional<std::string> addr,
                              std::optional<std::string> user) {
    SetupOffer offer{ephemeral, {}, std::move(addr), std::move(user)};
    // Ten bytes are 80 bits, which base32 writes as exactly 16 characters of five bits each.
    base32::append(offer.session, crypto::random_bytes(10), base32::lower_alphabet);
    return offer;
}

std::string SetupOffer::to_code() const { return pairing::to_code(*this, setup_prefix); }

Result<SetupOffer> SetupOffer::from_code(std::string_view text) {
    return pairing::from_code<SetupOffer>(text, setup_prefix, "not a tambrel setup code");
}

// Looks at the prefix only, so a text that passes here can still be refused by from_code.
bool SetupOffer::is_code(std::string_view text) { return text::trim(text).starts_with(setup_prefix); }

std::string LinkRequest::to_code() const { return pairing::to_code(*this, link_prefix); }

Result<LinkRequest> LinkRequest::from_code(std::string_view text) {
    return pairing::from_code<LinkRequest>(text, link_prefix, "not a tambrel link code");
}

// Hashes a label and the request's fields, then turns the digest into decimal digits. Both devices
// must feed in the same bytes in the same order, or their digits differ for the same request. addr
// is left out, so changing it doesn't change the digits.
std::string LinkRequest::confirmation() const {
    crypto::Bytes input;
    input.reserve(confirm_label.size() + ephemeral.size() + device_id.bytes.size() + device_pub.size() + 4 +
                  name.size());
    input.insert(input.end(), confirm_label.begin(), confirm_label.end());
    input.insert(input.end(), ephemeral.begin(), ephemeral.end());
    input.insert(input.end(), device_id.bytes.begin(), device_id.bytes.end());
    input.insert(input.end(), device_pub.begin(), device_pub.end());
    // The name goes in behind its length in four big-endian bytes: a name of 5 bytes is preceded
    // by 0, 0, 0, 5.
    const auto len = static_cast<std::uint32_t>(name.size());
    for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(len >> shift));
    input.insert(input.end(), name.begin(), name.end());
    const auto d = crypto::sha256(input);
    std::string out(confirmation_digits, '0');
    // Each group of five digits uses its own four digest bytes, so the four groups take bytes 0 to
    // 15 of the 32.
    for (std::size_t group = 0; group < confirmation_digits / 5; ++group) {
        const std::uint8_t* b = d.data() + 4 * group;
        std::uint32_t n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
        n %= 100'000;
        // Filled from the right so that leading zeros survive: bytes 00 01 86 A7 are 100007, which
        // leaves 7 after the remainder and gives "00007". The test compares before it decrements,
        // so group 1 writes positions 9 down to 5.
        for (std::size_t at = 5 * group + 5; at-- > 5 * group; n /= 10) out[at] = static_cast<char>('0' + n % 10);
    }
    return out;
}

// Both kinds of grant have a certificate, so callers needn't know which one is held. The reference
// points into this grant and lasts no longer than it does.
const keys::DeviceCert& LinkGrant::cert() const {
    return std::visit([](const auto& g) -> const keys::DeviceCert& { return g.cert; }, v);
}

const std::vector<vault::BucketRecord>& LinkGrant::buckets() const {
    return std::visit([](const auto& g) -> const std::vector<vault::BucketRecord>& { return g.buckets; }, v);
}

// The session is sent back inside the sealed text, where open_join compares it with the offer's
// own.
Result<crypto::Bytes> join(const SetupOffer& offer, const LinkRequest& request) {
    auto text = json::to_text(JoinMsg{offer.session, request});
    return seal::seal_to(offer.ephemeral, bytes_of(join_label), bytes_of(text));
}

Result<LinkRequest> open_join(const SetupOffer& offer, const Key32& offer_secret, crypto::BytesView sealed) {
    auto plain = TRY(seal::open_with_aad(offer_secret, bytes_of(join_label), offer.ephemeral, sealed));
    auto msg = TRY(json::from_text<JoinMsg>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    // Being sealed to the right key isn't enough: the message must also repeat this offer's
    // session.
    if (msg.session != offer.session) return fail(Error::Kind::Signature, "request for a different setup code");
    return std::move(msg.req);
}

// The buckets go into the grant as given and aren't matched against scope here, so a caller
// granting a scope must pass just the buckets meant to be shared.
Result<crypto::Bytes> approve_with_secrets(const LinkRequest& request, const keys::MasterKey& master,
                                           std::vector<vault::BucketRecord> buckets,
                                           std::optional<std::vector<BucketId>> scope, secrets::SecretsBook book,
                                           const Clock& clock) {
    auto identity = master.identity();
    // Noted before scope is moved into the certificate call, because the kind of grant is chosen
    // afterwards. A scope holding an empty list still counts as scoped, so it never yields the
    // master key.
    bool scoped = scope.has_value();
    auto cert = identity.issue_device_cert(request.device_id, request.device_pub, request.name, std::move(scope), clock);
    if (scoped) return seal_grant(request, LinkGrant{ScopedGrant{identity.pub(), std::move(cert), std::move(buckets)}});
    return seal_grant(request, LinkGrant{FullGrant{b64::enc_secret(master.key().bytes()), std::move(cert),
                                                   std::move(buckets), std::move(book)}});
}

Result<crypto::Bytes> approve(const LinkRequest& request, const keys::MasterKey& master,
                              std::vector<vault::BucketRecord> buckets, std::optional<std::vector<BucketId>> scope,
                              const Clock& clock) {
    // The empty book means that a full grant made this way carries no secrets.
    return approve_with_secrets(request, master, std::move(buckets), std::move(scope), {}, clock);
}

// Three checks follow each other: the seal must open with this device's ephemeral secret, the
// certificate must carry this device's id and key, and its owner must match the owner key found in
// the grant.
Result<LinkGrant> accept(const LinkRequest& own, const Key32& ephemeral_secret, crypto::BytesView sealed) {
    auto plain = TRY(seal::open_with_aad(ephemeral_secret, bytes_of(grant_label), own.ephemeral, sealed));
    auto grant = TRY(json::from_text<LinkGrant>(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size())));
    const auto& cert = grant.cert();
    if (cert.device_id != own.device_id || cert.device_pub != own.device_pub)
        return fail(Error::Kind::Signature, "link grant is for a different device");
    keys::PublicKey owner;
    if (const auto* full = std::get_if<FullGrant>(&grant.v)) {
        // A full grant has no owner field, so the owner's key is derived again from the master key
        // it delivers.
        auto raw = TRY(b64::dec_secret(full->mk.view()));
        auto key = Key32::from_slice(raw);
        if (!key) return fail(Error::Kind::Format, "bad master key");
        owner = keys::MasterKey(*key).identity().ed25519_pub();
    } else {
        owner = std::get<ScopedGrant>(grant.v).owner.ed25519;
    }
    if (cert.owner != owner) return fail(Error::Kind::Signature, "certificate not issued by the vault owner");
    return grant;
}

}  // namespace tb::pairing

namespace tb::json {

using pairing::FullGrant;
using pairing::LinkGrant;
using pairing::ScopedGrant;

// The header declares these codecs as extern templates, so their code has to be instantiated here
// for other files to link.
template struct Codec<pairing::SetupOffer>;
template struct Codec<pairing::LinkRequest>;
template struct Codec<pairing::JoinMsg>;
template struct Codec<FullGrant>;
template struct Codec<ScopedGrant>;

// Externally tagged: an object with exactly one member, the variant's name.
Result<LinkGrant> Codec<LinkGrant>::read(Cursor& c) {
    if (!c.is(Kind::object) || c.token().size < 2) return std::unexpected(type_error(c, "a map with a single key"));
    // Works on copies of the cursor: at walks over the name and the value to prove that nothing
    // follows, while inner stays at the value for the variant's codec.
    Cursor at = c;
    at.next();
    std::string_view name = at.str();
    at.next();
    Cursor inner = at;
    at.skip();
    if (!at.is(Kind::end)) return std::unexpected(error("expected a map with a single key"));
    std::optional<LinkGrant> out;
    if (name == "full") {
        auto g = Codec<FullGrant>::read(inner);
        if (!g) return std::unexpected(std::move(g).error());
        out.emplace(LinkGrant{std::move(*g)});
    } else if (name == "scoped") {
        auto g = Codec<ScopedGrant>::read(inner);
        if (!g) return std::unexpected(std::move(g).error());
        out.emplace(LinkGrant{std::move(*g)});
    } else {
        return std::unexpected(error(fmt::format("unknown variant `{}`, expected `full` or `scoped`", name)));
    }
    // The caller's cursor moves past the whole object only once the variant has been read.
    c.skip();
    return std::move(*out);
}

// The member names written here must match the ones read accepts.
void Codec<LinkGrant>::write(Out& out, const LinkGrant& g) {
    if (const auto* full = std::get_if<FullGrant>(&g.v)) {
        out += R"({"full":)";
        Codec<FullGrant>::write(out, *full);
    } else {
        out += R"({"scoped":)";
        Codec<ScopedGrant>::write(out, std::get<ScopedGrant>(g.v));
    }
    out += '}';
}

Value Codec<LinkGrant>::value(const LinkGrant& g) {
    if (const auto* full = std::get_if<FullGrant>(&g.v)) return Value{{"full", Codec<FullGrant>::value(*full)}};
    return Value{{"scoped", Codec<ScopedGrant>::value(std::get<ScopedGrant>(g.v))}};
}

}  // namespace tb::json
