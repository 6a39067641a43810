// The KeePass export: one group per vault below the root "tambrel", one entry
// per item, laid out so that the KeePass import reads it back with its kinds.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>

#include <fmt/format.h>

#include "autofill/passkey.hpp"
#include "b64.hpp"
#include "devtools/export.hpp"
#include "devtools/kdbx.hpp"
#include "devtools/keepass_labels.hpp"
#include "item_fields.hpp"

namespace tb::devtools::exports {

namespace kx = devtools::kdbx;
namespace kp = devtools::keepass;
using secrets::ItemKind;

namespace {

// Reports the earliest error in OpenSSL's queue, then empties the queue so that a later failure on
// this thread doesn't show a leftover reason.
Error openssl_error(std::string_view what) {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    return Error(Error::Kind::Other, fmt::format("{}: {}", what, reason));
}

// The passkey's key as unencrypted PKCS#8 in PEM text, lines ending in LF.
Result<crypto::SecretString> private_key_pem(const autofill::Passkey& passkey) {
    // The key is built from both halves: the point comes from the signing key, the scalar is
    // decoded from the passkey's stored base64 text.
    const autofill::SigningKey key = TRY(passkey.signing_key());
    const autofill::PublicXY xy = TRY(key.public_xy());
    const crypto::SecretBytes scalar = TRY(b64::dec_secret(passkey.private_key.view()));
    // An uncompressed point is 65 bytes: the marker 0x04, X at offsets 1 to 32 and Y at 33 to 64.
    std::uint8_t point[65] = {0x04};
    std::copy(xy.x.begin(), xy.x.end(), point + 1);
    std::copy(xy.y.begin(), xy.y.end(), point + 33);

    // A lambda rather than a ready value, so that OpenSSL's queue is read at the moment a step
    // fails.
    auto failed = [] { return fail(openssl_error("encoding the passkey's private key")); };
    std::unique_ptr<BIGNUM, decltype(&BN_clear_free)> d(BN_secure_new(), &BN_clear_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                         &OSSL_PARAM_BLD_free);
    // The builder keeps references to `d` and `point` instead of copying them, so both must live
    // until OSSL_PARAM_BLD_to_param has run. The length 0 for the group name lets OpenSSL measure
    // the string itself.
    if (!d || !build || !BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()) ||
        !OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) ||
        !OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
        return failed();
    // A secure BIGNUM puts its parameter into secure memory, which is wiped when freed.
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                  &OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    // A null `params` or `ctx` is caught here, before either is used. `made` is filled only on
    // success and gets its owner right after.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return failed();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(made, &EVP_PKEY_free);

    // The PEM text is the bare private key, as no cipher is given, so it is written to a BIO
    // backed by secure memory.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), &BIO_free);
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return failed();
    char* text = nullptr;
    // `text` points into the BIO's own buffer and has no terminating zero. It must be copied by
    // length while `bio` is still alive.
    const long len = BIO_get_mem_data(bio.get(), &text);
    if (len <= 0 || !text) return failed();
    return crypto::SecretString(std::string_view(text, static_cast<std::size_t>(len)));
}

bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

// The PEM is made first, so a key that can't be converted fails before any passkey field is set on
// the entry.
Result<void> passkey_fields(kx::Entry& e, const SecretItem& item, const autofill::Passkey& pk) {
    const crypto::SecretString pem = TRY(private_key_pem(pk));
    e.set(kp::pk_credential_id, pk.credential_id);
    e.set(kp::pk_private_key, pem.view(), true);
    e.set(kp::pk_relying_party, pk.rp_id);
    e.set(kp::pk_username, pk.user_name);
    e.set(kp::pk_user_handle, pk.user_handle, true);
    if (!has_text(item.username)) e.set("UserName", pk.user_name);
    if (!has_text(item.url)) e.set("URL", "https://" + pk.rp_id);
    e.tags.emplace_back(kp::passkey_tag);
    return {};
}

// Empty values are skipped, so the entry gets no blank card fields. Only the CVV and the PIN are
// marked protected.
void card_fields(kx::Entry& e, const item_fields::CardInfo& card) {
    auto put = [&](std::string_view label, std::string_view value, bool protect) {
        if (!value.empty()) e.set(label, value, protect);
    };
    put(kp::card_holder, card.holder, false);
    put(kp::card_expiry, card.expiry(), false);
    put(kp::card_cvv, card.cvv.view(), true);
    put(kp::card_pin, card.pin.view(), true);
}

void identity_fields(kx::Entry& e, const item_fields::IdentityInfo& id) {
    for (const auto& [key, label] : kp::identity_labels)
        if (auto v = id.get(key); v && !v->empty()) e.set(label, *v);
}

// The specs of the item's kind decide the order and the labels, and a detail the item lacks is
// passed over. Of these fields, only a bank account's PIN is protected.
void detail_fields(kx::Entry& e, const SecretItem& item) {
    for (const auto& spec : item_fields::detail_specs(item.kind)) {
        auto it = item.details.find(std::string(spec.key));
        if (it == item.details.end()) continue;
        e.set(spec.label, it->second, item.kind == ItemKind::bank_account && spec.key == "pin");
    }
}

// Fills one entry, fixed fields first and custom fields last. The order matters: the passkey
// fallbacks and the custom fields both depend on what has been set before them.
Result<void> entry_fields(kx::Entry& e, std::string_view name, const SecretItem& item) {
    e.set("Title", name);
    e.set(kp::kind_field, item.kind.name());
    if (has_text(item.username)) e.set("UserName", *item.username);
    if (has_text(item.url)) e.set("URL", *item.url);
    if (item.totp && !item.totp->empty()) e.set("otp", item.totp->view(), true);

    std::optional<autofill::Passkey> passkey;
    if (item.kind == ItemKind::passkey)
        if (auto pk = json::from_text<autofill::Passkey>(item.value.view())) passkey = std::move(*pk);
    // A note's text is its value, so it takes "Notes" and the item's separate note moves to its
    // own field. For other kinds "Notes" holds that separate note.
    if (item.kind == ItemKind::note) {
        if (has_text(item.note)) e.set(kp::note_field, *item.note);
        if (!item.value.empty()) e.set("Notes", item.value.view());
    } else {
        if (passkey) TRY_VOID(passkey_fields(e, item, *passkey));
        else e.set("Password", item.value.view(), true);
        if (has_text(item.note)) e.set("Notes", *item.note);
    }

    if (item.card) card_fields(e, *item.card);
    if (item.identity) identity_fields(e, *item.identity);
    detail_fields(e, item);
    // A custom field can't replace one set above: a custom "Title" leaves the item's name in
    // place. Hidden fields become protected ones.
    for (const auto& f : item.fields)
        if (!e.field(f.name)) e.set(f.name, f.value, f.kind == secrets::FieldKind::hidden);
    e.last_modified = item.updated_at;
    return {};
}

}  // namespace

// Stops at the first item that fails, so no partial file is returned. Messages are appended to
// `left_out`, such as "control characters removed from Notes of mail"; a protected field is
// checked by its name only.
Result<crypto::Bytes> render_kdbx(const VaultExport& doc, std::string_view password,
                                  std::vector<std::string>& left_out) {
    kx::Database db = kx::Database::create(std::string(kp::generator));
    db.meta.generator = std::string(kp::generator);
    db.meta.name = std::string(kp::generator);
    auto add_group = [&](std::string name, const secrets::Items& items) -> Result<void> {
        kx::Group& g = db.root.add_group(std::move(name));
        for (const auto& [item_name, item] : items) {
            kx::Entry& e = g.add_entry();
            TRY_VOID(entry_fields(e, item_name, item));
            // The file cannot hold them; the user hears which fields lost some.
            for (const auto& f : e.fields)
                if (kx::drops_controls(f.name) || (!f.protect && kx::drops_controls(f.value.view())))
                    left_out.push_back(fmt::format("control characters removed from {} of {}", f.name, item_name));
        }
        return {};
    };
    for (const auto& v : doc.vaults) TRY_VOID(add_group(v.name, v.items));
    // The older layout has one level more, which is flattened: environment "dev" of project "shop"
    // becomes the group "shop dev".
    for (const auto& p : doc.projects)
        for (const auto& env : p.envs) TRY_VOID(add_group(fmt::format("{} {}", p.name, env.name), env.items));

    // Memory is given in bytes here, 64 << 20 = 67,108,864, while the envelope's settings count
    // KiB; both come to 64 MiB.
    const kx::Argon2Settings kdf{.memory = 64ull << 20, .iterations = 3, .parallelism = 2, .version = 0x13};
    auto file = kx::write(db, password, kdf);
    if (!file) return fail(Error::Kind::Other, fmt::format("writing the KeePass file: {}", file.error().message()));
    return file;
}

}  // namespace tb::devtools::exports
