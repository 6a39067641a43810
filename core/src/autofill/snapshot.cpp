#include "autofill/snapshot.hpp"

#include <fmt/format.h>

#include <ostream>

#include "autofill/logins.hpp"
#include "autofill/save.hpp"
#include "autofill/site.hpp"
#include "b64.hpp"
#include "book.hpp"
#include "record_codec.hpp"
#include "store.hpp"
#include "tagged.hpp"
#include "totp.hpp"

namespace tb::json {

template struct Codec<autofill::SnapshotTotp>;
template struct Codec<autofill::SnapshotLogin>;
template struct Codec<autofill::SnapshotPasskey>;
template struct Codec<autofill::AutofillSnapshot>;
template struct Codec<autofill::SaveLoginOp>;
template struct Codec<autofill::SavePasskeyOp>;
template struct Codec<autofill::OutboxReport>;

Result<autofill::OutboxOp> Codec<autofill::OutboxOp>::read(Cursor& c) {
    return tagged::read<autofill::OutboxOp>(c, "internally tagged enum OutboxOp");
}

}  // namespace tb::json

namespace tb::autofill {
namespace {

std::string_view algorithm_name(totp::Algorithm a) {
    switch (a) {
        case totp::Algorithm::SHA256: return "SHA256";
        case totp::Algorithm::SHA512: return "SHA512";
        case totp::Algorithm::SHA1: break;
    }
    return "SHA1";
}

bool signs_in_with_provider(const secrets::SecretItem& item) {
    return item.value.empty() && item.details.contains("sign_in_with");
}

SnapshotLogin snapshot_login(const LoginLoc& loc) {
    const secrets::SecretItem& item = *loc.item;
    SnapshotLogin out;
    out.id = loc.ref.encode();
    out.title = loc.ref.name;
    out.username = item.username.value_or("");
    out.password = item.value;
    out.urls = item_urls(item);
    for (const Site& site : item_sites(item)) {
        std::string key = site.site_key();
        if (out.sites.empty() || out.sites.back() != key) out.sites.push_back(std::move(key));
    }
    if (item.totp) out.totp = SnapshotTotp::from_uri(item.totp->view());
    return out;
}

SnapshotPasskey snapshot_passkey(Passkey&& p) {
    return {std::move(p.credential_id), std::move(p.rp_id),           std::move(p.user_handle),
            std::move(p.user_name),     std::move(p.user_display_name), std::move(p.private_key)};
}

AutofillSnapshot build(const SecretsBook& book, Time at) {
    AutofillSnapshot out;
    out.generated_at = at;
    for (const LoginLoc& loc : all_logins(book))
        if (!signs_in_with_provider(*loc.item)) out.logins.push_back(snapshot_login(loc));
    for (PasskeyLoc& loc : all_passkeys(book)) out.passkeys.push_back(snapshot_passkey(std::move(loc.passkey)));
    return out;
}

Result<void> apply_one(SecretsBook& book, const SaveLoginOp& op, Time at) {
    TRY(save_login(book, op.url, op.username, op.password.view(), at));
    return {};
}

Result<void> apply_one(SecretsBook& book, const SavePasskeyOp& op, Time at) {
    // An unusable key is refused before anything is written.
    TRY(op.passkey.signing_key());
    TRY(save_passkey(book, op.passkey, at));
    return {};
}

}  // namespace

std::optional<SnapshotTotp> SnapshotTotp::from_uri(std::string_view text) {
    auto t = totp::Totp::parse(text);
    if (!t) return std::nullopt;
    return SnapshotTotp{b64::enc_secret(t->secret), std::string(algorithm_name(t->algorithm)), t->digits, t->period};
}

std::string SnapshotLogin::debug() const {
    return fmt::format("SnapshotLogin {{ id: {}, title: {}, username: {}, urls: {}, sites: {}, totp: {} }}",
                       debug_quote(id), debug_quote(title), debug_quote(username), urls.size(), sites.size(),
                       totp ? "set" : "none");
}

std::string SnapshotPasskey::debug() const {
    return fmt::format("SnapshotPasskey {{ credential_id: {}, rp_id: {}, user_name: {} }}", debug_quote(credential_id),
                       debug_quote(rp_id), debug_quote(user_name));
}

std::ostream& operator<<(std::ostream& os, const SnapshotLogin& l) { return os << l.debug(); }
std::ostream& operator<<(std::ostream& os, const SnapshotPasskey& p) { return os << p.debug(); }
void PrintTo(const SnapshotLogin& l, std::ostream* os) { *os << l.debug(); }
void PrintTo(const SnapshotPasskey& p, std::ostream* os) { *os << p.debug(); }

AutofillSnapshot snapshot(const SecretsBook& book, const Clock& clock) { return build(book, clock.now()); }

std::string snapshot_digest(const SecretsBook& book) {
    json::Out text;
    json::write_text(text, build(book, Time{}));
    return store::hex(crypto::sha256(text.view()));
}

OutboxReport apply_outbox(SecretsBook& book, std::span<const OutboxOp> ops, const Clock& clock) {
    OutboxReport report;
    for (const OutboxOp& op : ops) {
        auto done = std::visit([&](const auto& o) { return apply_one(book, o, o.at.value_or(clock.now())); }, op.v);
        if (done) ++report.applied;
        else report.skipped.push_back(done.error().text());
    }
    return report;
}

}  // namespace tb::autofill
