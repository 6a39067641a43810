/*
 * Keeps a second way into the vault: protect copies the open vault's key, wraps it under a key
 * derived from a passphrase or a signature, and writes the result to one file. unlock_protected
 * reads that file, repeats the derivation with the stored settings, unwraps the vault key and
 * hands it to lifecycle::unlock_key. Both derive through the same helpers on the blocking pool,
 * and the derived key itself is not stored.
 */
#include "desk_protector.hpp"

#include <argon2.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "b64.hpp"
#include "desktop_api.hpp"
#include "host.hpp"
#include "lifecycle.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "tagged.hpp"
#include "text.hpp"

namespace tb::json {
template <>
struct Codec<service::desktop_api::Protector> {
    using P = service::desktop_api::Protector;
    // read and write must name the same member, "kind", or a stored protector could not be read
    // back.
    static Result<P> read(Cursor& c) { return tagged::read<P>(c, "internally tagged enum Protector", "kind"); }
    static void write(Out& out, const P& p) { tagged::write(out, p, "kind"); }
};
}  // namespace tb::json

namespace tb::service::desktop_api {
namespace {

constexpr std::string_view file_name = "desktop-key.json";
// Passed to both wrap_key and unwrap_key. A changed text would make each protector already on disk
// fail to unwrap, with the same message as a wrong passphrase. hello_info is just as fixed,
// because it enters the derivation.
constexpr std::string_view wrap_aad = "tambrel desktop vault key v1";
constexpr std::string_view hello_info = "tambrel/desktop/windows-hello/v1";
constexpr std::size_t salt_len = 16;
constexpr std::size_t min_challenge = 16;
constexpr std::size_t min_signature = 128;
constexpr std::size_t min_passphrase_chars = 10;
// Lanes are computed this many at a time at most; the key is the same for
// any number of threads, and a stored lane count does not become threads.
constexpr std::uint32_t most_threads = 4;
// With the written settings of 65536 KiB, 3 passes and 1 lane, a file may ask for at most 262144
// KiB, 12 passes and 4 lanes. Values that are too low are left to libargon2 to refuse.
constexpr std::uint32_t settings_bound = 4;

// Allocated once and never destroyed, so a derivation still running on a pool thread while the
// process exits does not meet a destroyed object.
Locked<std::function<void()>>& derive_seam() {
    static auto& seam = *new Locked<std::function<void()>>;
    return seam;
}

// Runs a derivation on the blocking pool, so no command thread or worker
// waits on its memory-hard work.
template <class F>
Task<Result<Key32>> derive(Service& s, F f) {
    return s.runtime().blocking([f = std::move(f)]() mutable -> Result<Key32> {
        if (auto seam = derive_seam().get()) seam();
        return f();
    });
}

Outcome<crypto::Bytes> decoded(std::string_view text) {
    auto bytes = b64::dec(text);
    if (!bytes) return std::unexpected(Failure(std::move(bytes).error()));
    return std::move(*bytes);
}

// The vault key, or the fixed error of the protector's kind.
Result<Key32> unwrapped(const Key32& kek, crypto::BytesView wrapped, Error (*mapped)(const Error&)) {
    // The cause is dropped on purpose: the caller learns only that the unlock failed, in the
    // wording of the kind that was tried.
    auto key = crypto::unwrap_key(kek, wrapped, wrap_aad);
    if (!key) return std::unexpected(mapped(key.error()));
    return std::move(*key);
}

// A file may hold any settings; beyond four times the written ones a
// derivation could take minutes or all memory, so it is not started.
bool within_bounds(const PassphraseProtector& pp) {
    return pp.m_kib <= settings_bound * protect_m_kib && pp.t <= settings_bound * protect_t &&
           pp.p <= settings_bound * protect_p;
}

}  // namespace

Result<Protector> Protector::parse(std::string_view text) { return json::from_text<Protector>(text); }

std::string Protector::text() const {
    json::Out compact;
    json::write_text(compact, *this);
    // The compact text is parsed again only to indent it. ordered_json keeps the members in the
    // order they were written, where the default json type would sort them by name.
    return nlohmann::ordered_json::parse(compact.view()).dump(2);
}

std::filesystem::path protector_path(const std::filesystem::path& data_dir) { return data_dir / file_name; }

Outcome<std::optional<Protector>> read_protector(const std::filesystem::path& data_dir) {
    const auto path = protector_path(data_dir);
    // A missing file is a normal answer, none; a file that is there but cannot be read or parsed
    // is an error.
    if (!host::imp::exists(path)) return std::nullopt;
    auto bytes = TRY(host::imp::read(path));
    auto p = Protector::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!p) return std::unexpected(Failure(std::move(p).error()));
    return std::optional<Protector>(std::move(*p));
}

Result<Key32> passphrase_kek(std::string_view passphrase, crypto::BytesView salt, std::uint32_t m_kib,
                             std::uint32_t t, std::uint32_t p) {
    Key32 kek;
    argon2_context ctx{};
    ctx.out = kek.data();
    ctx.outlen = Key32::size;
    // libargon2 only reads the password; its flags leave it as it is.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = t;
    ctx.m_cost = m_kib;
    ctx.lanes = p;
    // Threads change only the speed, lanes change the key. With p = 8, eight lanes run on four
    // threads; with p = 0 one thread is set, and libargon2 still refuses the zero lanes.
    ctx.threads = std::clamp<std::uint32_t>(p, 1, most_threads);
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    // pwdlen above holds only 32 bits, so the full size is checked before the call. Without this,
    // a text of 4294967297 bytes would be hashed as if it were 1 byte long.
    if (passphrase.size() > ARGON2_MAX_PWD_LENGTH) return fail(Error::Kind::Other, argon2_error_message(ARGON2_PWD_TOO_LONG));
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK) return fail(Error::Kind::Other, argon2_error_message(rc));
    return kek;
}

// The signature is hashed to 32 bytes, and that digest is combined with the challenge and
// hello_info. The signature must come out byte for byte the same each time the challenge is
// signed, since any difference gives another key and the unwrap fails. Fewer than 128 decoded
// bytes are refused, and the plain digest is wiped once ikm holds it.
Result<Key32> hello_kek(std::string_view secret, crypto::BytesView challenge) {
    auto signature = b64::dec_secret(secret);
    if (!signature) return std::unexpected(std::move(signature).error());
    if (signature->size() < min_signature) return fail(Error::Kind::Other, "Windows Hello returned an unexpected signature");
    crypto::Digest digest = crypto::sha256(*signature);
    const Key32 ikm(digest);
    crypto::wipe(digest.data(), digest.size());
    return Key32::derive(ikm, challenge, hello_info);
}

Error passphrase_unlock_error(const Error&) { return Error(Error::Kind::Other, "wrong passphrase"); }
Error hello_unlock_error(const Error&) { return Error(Error::Kind::Other, "Windows Hello did not unlock this vault"); }

// Needs no open vault, as it reads only the file. The challenge is included because the caller
// must have exactly that one signed before unlock_protected; null means no protector is set.
Reply protector_reply(Service& s) {
    auto stored = TRY(read_protector(s.dir()));
    if (!stored) return nullptr;
    if (const auto* h = std::get_if<HelloProtector>(&stored->v))
        return json::Value{{"kind", HelloProtector::op}, {"challenge", h->challenge}};
    return json::Value{{"kind", PassphraseProtector::op}};
}

Task<Reply> protect(Service& s, const json::Value& params) {
    // Only an open vault has a key to wrap, so a locked one ends the command here, before the
    // parameters are looked at.
    auto key = s.with([](Unlocked& u) { return u.key; });
    CO_TRY(key);
    const std::string* kind = text_param(params, "kind");
    if (!kind) co_return failed("kind");
    Protector stored;
    if (*kind == PassphraseProtector::op) {
        const std::string* passphrase = text_param(params, "passphrase");
        if (!passphrase) co_return failed("passphrase");
        if (text::char_count(*passphrase) < min_passphrase_chars) co_return failed("use at least 10 characters");
        const crypto::Bytes salt = crypto::random_bytes(salt_len);
        SecretString words(*passphrase);
        // The lambda borrows words and salt from this coroutine's frame, so the derivation has to
        // be awaited while both are still in scope. The same holds for the other kdf lambdas.
        const auto kdf = [&] { return passphrase_kek(words.view(), salt, protect_m_kib, protect_t, protect_p); };
        auto kek = co_await derive(s, kdf);
        CO_TRY(kek);
        stored.v = PassphraseProtector{b64::enc(salt), protect_m_kib, protect_t, protect_p,
                                       b64::enc(crypto::wrap_key(*kek, *key, wrap_aad))};
    } else if (*kind == HelloProtector::op) {
        const std::string* challenge_text = text_param(params, "challenge");
        if (!challenge_text) co_return failed("challenge");
        auto challenge = decoded(*challenge_text);
        CO_TRY(challenge);
        if (challenge->size() < min_challenge) co_return failed("challenge too short");
        const std::string* secret = text_param(params, "secret");
        if (!secret) co_return failed("secret");
        SecretString signature(*secret);
        const auto kdf = [&] { return hello_kek(signature.view(), *challenge); };
        auto kek = co_await derive(s, kdf);
        CO_TRY(kek);
        stored.v = HelloProtector{b64::enc(*challenge), b64::enc(crypto::wrap_key(*kek, *key, wrap_aad))};
    } else {
        co_return failed("unknown protector " + *kind);
    }
    // Reached only once the new wrap is complete, so a failure above leaves the present protector
    // in place. There is one file for both kinds: setting a passphrase replaces a "hello"
    // protector, and the other way round.
    auto written = host::imp::write_atomic(protector_path(s.dir()), stored.text());
    CO_TRY(written);
    co_return nullptr;
}

Task<Reply> unlock_protected(Service& s, const json::Value& params) {
    auto stored = read_protector(s.dir());
    CO_TRY(stored);
    if (!*stored) co_return failed("this vault has no Windows Hello or passphrase protection");
    // Each branch below either returns early or fills this, so the check after them finds a value.
    std::optional<Result<Key32>> key;
    if (const auto* pp = std::get_if<PassphraseProtector>(&(*stored)->v)) {
        const std::string* passphrase = text_param(params, "passphrase");
        if (!passphrase) co_return failed("passphrase");
        if (!within_bounds(*pp)) co_return std::unexpected(Failure(Error(Error::Kind::Format, "key settings out of range")));
        auto salt = decoded(pp->salt);
        CO_TRY(salt);
        SecretString words(*passphrase);
        const auto kdf = [&] { return passphrase_kek(words.view(), *salt, pp->m_kib, pp->t, pp->p); };
        auto kek = co_await derive(s, kdf);
        CO_TRY(kek);
        // Text that is not valid base64url is reported as its own error; only a failed unwrap
        // reads "wrong passphrase".
        auto wrapped = decoded(pp->wrapped);
        CO_TRY(wrapped);
        key = unwrapped(*kek, *wrapped, passphrase_unlock_error);
    } else {
        const auto& h = std::get<HelloProtector>((*stored)->v);
        const std::string* secret = text_param(params, "secret");
        if (!secret) co_return failed("secret");
        auto challenge = decoded(h.challenge);
        CO_TRY(challenge);
        SecretString signature(*secret);
        const auto kdf = [&] { return hello_kek(signature.view(), *challenge); };
        auto kek = co_await derive(s, kdf);
        CO_TRY(kek);
        auto wrapped = decoded(h.wrapped);
        CO_TRY(wrapped);
        key = unwrapped(*kek, *wrapped, hello_unlock_error);
    }
    if (!*key) co_return std::unexpected(Failure(std::move(*key).error()));
    co_return lifecycle::unlock_key(s, std::move(**key));
}

// Only the wrapped copy of the key goes; the vault file is not touched, and an open vault stays
// open.
Reply remove_protector(Service& s) {
    host::imp::remove(protector_path(s.dir()));
    return nullptr;
}

// An empty function switches the hook off, since derive calls it only when it is set.
void set_derive_seam(std::function<void()> seam) {
    derive_seam().with([&](std::function<void()>& f) { f = std::move(seam); });
}

}  // namespace tb::service::desktop_api
