// The vault on this computer: its state, unlocking, locking and forgetting
// it, making a new one, opening the account's vault from a passkey or the
// recovery code, and the codes shown around them.
#include <filesystem>
#include <system_error>

#include "api.hpp"
#include "b64.hpp"
#include "emergency_api.hpp"
#include "host.hpp"
#include "keywrap.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "recovery.hpp"
#include "service.hpp"

namespace tb::service {
namespace fs = std::filesystem;

namespace {

std::string device_name_param(const json::Value& params) {
    auto name = text_param(params, "device_name");
    return name ? *name : "phone";
}

// A device vault key from its base64url text; `wrong_length` is the message
// when the text does not hold 32 bytes.
Outcome<Key32> device_vault_key(std::string_view text, std::string_view wrong_length) {
    auto bytes = b64::dec_secret(text);
    if (!bytes) return std::unexpected(Failure(std::move(bytes).error()));
    auto key = Key32::from_slice(*bytes);
    if (!key) return failed(std::string(wrong_length));
    return *key;
}

// Reads the keys of a bucket kept in a local folder, unwrapped with the
// master key. The bucket stores are not part of this build yet, so no
// folder gives keys and nothing is taken back.
Result<std::map<std::uint32_t, Key32>> load_owner_keyring(const fs::path&, const BucketId&, const Key32&) {
    return fail(Error::NotFound, "bucket store");
}

// Takes back the buckets of this computer's "buckets" folder whose keys open
// with the master key; returns how many.
std::size_t recover_local_buckets(const fs::path& folder, const Key32& master, vault::VaultConfig& cfg) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    std::size_t count = 0;
    for (; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        auto id = BucketId::parse(name);
        if (!id) continue;
        auto ring = load_owner_keyring(it->path(), *id, master);
        if (!ring) continue;
        vault::BucketRecord rec;
        rec.id = *id;
        rec.name = "Recovered " + id->to_string().substr(0, 6);
        rec.role = vault::Role::owner;
        rec.owner = cfg.owner;
        rec.backend.type = vault::Backend::Type::local;
        rec.backend.path = it->path().string();
        rec.set_keyring(*ring);
        rec.added_at = Clock::system().now();
        cfg.buckets.push_back(std::move(rec));
        ++count;
    }
    return count;
}

// Empties the slot and removes vault.bin under the vault lock, so no save of
// the vault being dropped can bring the file back afterwards. The key is
// wiped once the lock is let go.
void drop_vault(Service& s) {
    auto dropped = s.unlocked.with([&](std::optional<Unlocked>& u) {
        auto old = std::exchange(u, std::nullopt);
        host::imp::remove(s.vault_file());
        return old;
    });
}

bool is_not_found(const Error& e) { return e.is(Error::Api) && e.status() == 404; }

// The wrapped master key of a stored wrap ("wrapped" absent reads as no bytes).
Result<crypto::Bytes> wrap_bytes(const proto::KeyWrapInfo& info) { return b64::dec(info.wrapped.value_or("")); }

}  // namespace

std::string identity_code(const keys::IdentityPublic& identity) {
    return "tbid1:" + b64::enc(json::to_text(identity));
}

Outcome<Key32> prf_bytes(const json::Value& params) {
    auto text = text_param(params, "prf");
    if (!text) return failed("prf");
    return device_vault_key(*text, "a passkey's PRF output is 32 bytes");
}

json::Value recovery_check(std::string_view text) {
    json::Value out = json::Value::object();
    out["formatted"] = std::string(recovery::format_partial(text).view());
    auto checked = recovery::check_partial(text);
    if (checked) {
        out["complete"] = *checked;
        out["ok"] = *checked;
        return out;
    }
    const auto& problem = checked.error();
    out["complete"] = false;
    out["ok"] = false;
    out["message"] = problem.message();
    using Kind = recovery::Problem::Kind;
    switch (problem.kind) {
        case Kind::Length:
            out["problem"] = "length";
            out["got"] = problem.got;
            out["want"] = problem.want;
            break;
        case Kind::Char:
            out["problem"] = "char";
            out["char"] = problem.ch;
            out["group"] = problem.group;
            break;
        case Kind::Group:
            out["problem"] = "group";
            out["group"] = problem.group;
            out["text"] = problem.text;
            break;
        case Kind::Checksum:
            out["problem"] = "checksum";
            break;
    }
    return out;
}

Reply Service::status() {
    bool file = host::imp::exists(vault_file());
    return unlocked.with([&](std::optional<Unlocked>& u) {
        json::Value out = json::Value::object();
        if (!u) {
            out["has_vault"] = file;
            out["unlocked"] = false;
            return out;
        }
        out["has_vault"] = true;
        out["unlocked"] = true;
        out["full_access"] = u->cfg.master_key().has_value();
        if (const auto& a = u->cfg.account) {
            out["account"] = {{"server", a->server},
                              {"email", a->email ? json::Value(*a->email) : json::Value(nullptr)},
                              {"user_id", a->user_id}};
        } else {
            out["account"] = nullptr;
        }
        return out;
    });
}

Reply Service::unlock(const json::Value& params) {
    auto text = text_param(params, "vault_key");
    if (!text) return failed("vault_key");
    auto key = TRY(device_vault_key(*text, "bad key"));
    auto sealed = host::imp::read(vault_file());
    if (!sealed) return std::unexpected(std::move(sealed).error().context("no vault"));
    auto cfg = vault::VaultConfig::open(key, *sealed);
    if (!cfg) return std::unexpected(Failure(std::move(cfg).error()).context("wrong key"));
    unlocked.set(Unlocked{std::move(key), std::move(*cfg), {}});
    return nullptr;
}

Reply Service::lock() {
    unlocked.take();
    emergency_api::forget_buckets();
    return nullptr;
}

Reply Service::reset() {
    drop_vault(*this);
    for (const char* folder : {"buckets", "uploads", "shared"}) {
        std::error_code ignored;
        fs::remove_all(dir() / folder, ignored);
    }
    return nullptr;
}

Outcome<void> Service::install(std::string_view vault_key, vault::VaultConfig cfg) {
    auto key = TRY(device_vault_key(vault_key, "vault key must be 32 bytes"));
    Unlocked fresh{std::move(key), std::move(cfg), {}};
    // The save and the swap happen under one hold of the vault lock, the lock
    // every other writer of vault.bin holds, so two writers never mix their
    // files through the shared temporary name and the slot always holds what
    // the file holds. A failed save leaves the old file and the old slot.
    std::optional<Unlocked> old;
    auto saved = unlocked.with([&](std::optional<Unlocked>& u) -> Outcome<void> {
        TRY_VOID(save(fresh));
        old = std::exchange(u, std::move(fresh));
        return {};
    });
    return saved;
}

Task<Reply> Service::create_vault(const json::Value& params) {
    if (host::imp::exists(vault_file())) co_return failed("a vault already exists");
    // A default server kept without a token (after logout) is no session:
    // the vault is made on this computer only.
    std::optional<api::ApiClient> client;
    if (auto c = default_api(); c && c->token) client = std::move(*c);
    if (client) {
        auto me = co_await client->me();
        if (!me) co_return std::unexpected(Failure(std::move(me).error()));
        if (me->identity)
            co_return failed("this account already has a vault; open it with a passkey, another device or the recovery code");
    }
    auto [cfg, master] = vault::VaultConfig::create(device_name_param(params));
    auto key = text_param(params, "vault_key");
    if (!key) co_return failed("vault_key");
    if (auto done = install(*key, std::move(cfg)); !done) co_return std::unexpected(std::move(done).error());
    if (!client) co_return json::Value{{"recovery_code", nullptr}};

    auto bound = co_await login_proxy();
    if (!bound) {
        // The vault must not stay behind unbound to the account it was made for.
        drop_vault(*this);
        co_return std::unexpected(std::move(bound).error());
    }
    auto code = co_await put_recovery_code(master);
    if (!code) co_return std::unexpected(std::move(code).error());
    co_return json::Value{{"recovery_code", std::string(code->view())}};
}

Task<Reply> Service::open_with_passkey(const json::Value& params) {
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto prf = prf_bytes(params);
    if (!prf) co_return std::unexpected(std::move(prf).error());
    auto client = default_api();
    if (!client) co_return std::unexpected(std::move(client).error());

    auto wrap = co_await [&]() -> Task<Result<crypto::Bytes>> {
        auto part = api::path_part(*credential);
        if (!part) co_return std::unexpected(std::move(part).error());
        auto info = co_await client->get<proto::KeyWrapInfo>("/v1/key-wraps/passkey/" + *credential);
        if (!info) co_return std::unexpected(std::move(info).error());
        co_return wrap_bytes(*info);
    }();
    if (!wrap) {
        if (is_not_found(wrap.error()))
            co_return failed("this passkey isn't set up to open your vault; use another way to open it");
        co_return std::unexpected(Failure(std::move(wrap).error()));
    }
    auto master = keywrap::unwrap_with_passkey(*prf, *credential, *wrap);
    if (!master) co_return std::unexpected(Failure(std::move(master).error()).context("this passkey doesn't open the vault"));
    co_return co_await open_with_master(*master, params);
}

Task<Reply> Service::open_with_recovery_code(const json::Value& params) {
    auto text = text_param(params, "recovery_code");
    if (!text) co_return failed("recovery_code");
    auto code = recovery::RecoveryCode::parse(*text);
    // The problem's own sentence, without the "invalid format: " of its
    // core-error form.
    if (!code) co_return failed(code.error().message());
    auto client = default_api();
    if (!client) co_return std::unexpected(std::move(client).error());

    auto wrap = co_await [&]() -> Task<Result<crypto::Bytes>> {
        auto info = co_await client->get<proto::KeyWrapInfo>("/v1/key-wraps/recovery");
        if (!info) co_return std::unexpected(std::move(info).error());
        co_return wrap_bytes(*info);
    }();
    if (!wrap) {
        if (is_not_found(wrap.error()))
            co_return failed("this account has no recovery code yet; open the vault on a device that has it to make one");
        co_return std::unexpected(Failure(std::move(wrap).error()));
    }
    auto master = keywrap::unwrap_with_recovery(*code, *wrap);
    if (!master)
        co_return std::unexpected(Failure(std::move(master).error())
                                      .context("that recovery code has been replaced by a newer one; use the newest Emergency Kit"));
    co_return co_await open_with_master(*master, params);
}

Task<Reply> Service::open_with_master(const Key32& master, const json::Value& params) {
    auto cfg = vault::VaultConfig::from_master(master, device_name_param(params));
    std::size_t recovered = recover_local_buckets(buckets_dir(), master, cfg);
    auto key = text_param(params, "vault_key");
    if (!key) co_return failed("vault_key");
    // No removal of an earlier vault.bin first: install replaces it in one
    // rename, and a failed install keeps it.
    if (auto done = install(*key, std::move(cfg)); !done) co_return std::unexpected(std::move(done).error());
    auto bound = co_await login_proxy();
    if (!bound) co_return std::unexpected(std::move(bound).error());
    json::Value reply = std::move(*bound);
    reply["recovered_local_buckets"] = recovered;
    co_return reply;
}

Task<Outcome<SecretString>> Service::put_recovery_code(const Key32& master) {
    auto code = recovery::RecoveryCode::generate();
    auto client = api();
    if (!client) co_return std::unexpected(std::move(client).error());
    auto wrap = keywrap::wrap_for_recovery(master, code);
    auto stored = co_await client->put_key_wrap("recovery", "", wrap, keys::MasterKey(master));
    if (!stored) co_return std::unexpected(Failure(std::move(stored).error()));
    co_await emergency_seal_soon(true);
    co_return code.encode();
}

Task<Reply> Service::recovery_code_new() {
    auto master = with([](Unlocked& u) { return u.cfg.master_key(); });
    if (!master) co_return std::unexpected(std::move(master).error());
    if (!*master) co_return failed("only a device with the whole vault can make a recovery code");
    auto code = co_await put_recovery_code(**master);
    if (!code) co_return std::unexpected(std::move(code).error());
    co_return json::Value{{"recovery_code", std::string(code->view())}};
}

Reply Service::recovery_code_check(const json::Value& params) {
    auto text = text_param(params, "recovery_code");
    return recovery_check(text ? *text : std::string_view());
}

Reply Service::identity() {
    return with([](Unlocked& u) {
        return json::Value{{"code", identity_code(u.cfg.owner)}, {"safety_number", u.cfg.owner.safety_number()}};
    });
}

}  // namespace tb::service
