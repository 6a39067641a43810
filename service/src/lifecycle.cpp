#include "lifecycle.hpp"

#include <filesystem>
#include <system_error>

#include "api.hpp"
#include "b64.hpp"
#include "bucket.hpp"
#include "desktop_api.hpp"
#include "emergency_api.hpp"
#include "host.hpp"
#include "keywrap.hpp"
#include "params.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "recovery.hpp"
#include "service.hpp"
#include "signin.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::lifecycle {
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

// Takes back the buckets of this computer's "buckets" folder whose keys open
// with the master key; returns how many. Their records hold no keys, like
// every bucket the account owns: the store's own wraps are read at each
// opening, so a later epoch is never missed.
Task<std::size_t> recover_local_buckets(fs::path folder, Key32 master, vault::VaultConfig& cfg) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    std::size_t count = 0;
    for (const auto& path : entries) {
        auto id = BucketId::parse(text::utf8_lossy(path.filename().string()));
        if (!id) continue;
        std::shared_ptr<store::ObjectStore> local = std::make_shared<store::LocalFs>(path);
        keys::MasterKey mk(master);
        auto ring = co_await bucket::Bucket::load_owner_keyring(local, *id, mk);
        if (!ring) continue;
        vault::BucketRecord rec;
        rec.id = *id;
        rec.name = "Recovered " + id->to_string().substr(0, 6);
        rec.role = vault::Role::owner;
        rec.owner = cfg.owner;
        rec.backend.type = vault::Backend::Type::local;
        rec.backend.path = text::utf8_lossy(path.string());
        rec.added_at = Clock::system().now();
        cfg.buckets.push_back(std::move(rec));
        ++count;
    }
    co_return count;
}

// Saves `cfg` into vault.bin and opens it, under one hold of the file lock,
// so the slot always holds what the file holds. With `only_new`, a vault.bin
// that appeared meanwhile wins and nothing is written. A failed save leaves
// the old file and the old slot.
Outcome<void> place(Service& s, Key32 key, vault::VaultConfig cfg, bool only_new) {
    auto shared = std::make_shared<const vault::VaultConfig>(std::move(cfg));
    std::optional<Unlocked> old;  // dropped once the lock is let go
    return s.holding_file([&](const Service::FileLock& held) -> Outcome<void> {
        if (only_new && host::imp::exists(s.vault_file())) return failed("a vault already exists");
        TRY_VOID(s.save(held, key, *shared));
        old = s.swap_vault(held, Unlocked{std::move(key), shared, {}});
        return {};
    });
}

// Empties the slot and removes vault.bin under the file lock, so no save of
// the vault being dropped can bring the file back afterwards.
void drop_vault(Service& s) {
    std::optional<Unlocked> old;
    s.holding_file([&](const Service::FileLock& held) {
        old = s.swap_vault(held, std::nullopt);
        host::imp::remove(s.vault_file());
    });
    desktop_api::forget_grants();
}

// Undoes the vault a create_vault made, and only that one, known by its
// device id: open, or only in the file when it was locked meanwhile. A vault
// that another command opened in its place stays.
void undo_create(Service& s, const Key32& key, const DeviceId& device) {
    std::optional<Unlocked> old;
    s.holding_file([&](const Service::FileLock& held) {
        auto open = s.unlocked.with([&](const std::optional<Unlocked>& u) {
            return u ? std::optional(u->cfg->device_id == device) : std::nullopt;
        });
        if (open && !*open) return;
        if (!open) {
            auto sealed = host::imp::read(s.vault_file());
            if (!sealed) return;
            auto stored = vault::VaultConfig::open(key, std::move(*sealed));
            if (!stored || stored->device_id != device) return;
        }
        old = s.swap_vault(held, std::nullopt);
        host::imp::remove(s.vault_file());
    });
}

bool is_not_found(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 404; }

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

Reply status(Service& s) {
    bool file = host::imp::exists(s.vault_file());
    json::Value out = json::Value::object();
    auto cfg = s.cfg();
    if (!cfg) {
        out["has_vault"] = file;
        out["unlocked"] = false;
        return out;
    }
    {
        const auto& c = **cfg;
        out["has_vault"] = true;
        out["unlocked"] = true;
        out["full_access"] = c.master_key().has_value();
        if (const auto& a = c.account) {
            out["account"] = {{"server", a->server},
                              {"email", a->email ? json::Value(*a->email) : json::Value(nullptr)},
                              {"user_id", a->user_id}};
        } else {
            out["account"] = nullptr;
        }
        return out;
    }
}

Reply unlock(Service& s, const json::Value& params) {
    auto text = text_param(params, "vault_key");
    if (!text) return failed("vault_key");
    return unlock_key(s, TRY(device_vault_key(*text, "bad key")));
}

Reply unlock_key(Service& s, Key32 key) {
    // Read, opened and swapped under one hold of the file lock: an edit saved
    // meanwhile is either in what is read or waits for the swap, never lost.
    std::optional<Unlocked> old;
    auto opened = s.holding_file([&](const Service::FileLock& held) -> Outcome<void> {
        auto sealed = host::imp::read(s.vault_file());
        if (!sealed) return std::unexpected(std::move(sealed).error().context("no vault"));
        auto cfg = vault::VaultConfig::open(key, std::move(*sealed));
        if (!cfg) return std::unexpected(Failure(std::move(cfg).error()).context("wrong key"));
        old = s.swap_vault(held, Unlocked{std::move(key), std::make_shared<const vault::VaultConfig>(std::move(*cfg)), {}});
        return {};
    });
    TRY_VOID(opened);
    return nullptr;
}

Reply lock(Service& s) {
    // Emptying needs no file lock: an edit being written meanwhile is in the
    // file, and the next unlock reads it.
    auto old = s.unlocked.take();
    emergency_api::forget_buckets();
    desktop_api::forget_grants();
    return nullptr;
}

Reply reset(Service& s) {
    drop_vault(s);
    for (const char* folder : {"buckets", "uploads", "shared"}) {
        std::error_code ignored;
        fs::remove_all(s.dir() / folder, ignored);
    }
    return nullptr;
}

Outcome<void> install(Service& s, std::string_view vault_key, vault::VaultConfig cfg) {
    auto key = TRY(device_vault_key(vault_key, "vault key must be 32 bytes"));
    return place(s, std::move(key), std::move(cfg), false);
}

Task<Reply> create_vault(Service& s, const json::Value& params) {
    if (host::imp::exists(s.vault_file())) co_return failed("a vault already exists");
    // A default server kept without a token (after logout) is no session:
    // the vault is made on this computer only.
    std::optional<api::ApiClient> client;
    if (auto c = s.default_api(); c && c->token) client = std::move(*c);
    if (client) {
        auto me = co_await client->me();
        CO_TRY(me);
        if (me->identity)
            co_return failed("this account already has a vault; open it with a passkey, another device or the recovery code");
    }
    auto [cfg, master] = vault::VaultConfig::create(device_name_param(params));
    auto text = text_param(params, "vault_key");
    if (!text) co_return failed("vault_key");
    auto key = device_vault_key(*text, "vault key must be 32 bytes");
    CO_TRY(key);
    DeviceId device = cfg.device_id;
    auto done = place(s, *key, std::move(cfg), true);
    CO_TRY(done);
    if (!client) co_return json::Value{{"recovery_code", nullptr}};

    auto bound = co_await signin::login_proxy(s);
    if (!bound) {
        // The vault must not stay behind unbound to the account it was made for.
        undo_create(s, *key, device);
        co_return std::unexpected(std::move(bound).error());
    }
    auto code = co_await put_recovery_code(s, master);
    CO_TRY(code);
    co_return json::Value{{"recovery_code", std::string(code->view())}};
}

Task<Reply> open_with_passkey(Service& s, const json::Value& params) {
    auto credential = text_param(params, "credential_id");
    if (!credential) co_return failed("credential_id");
    auto prf = prf_bytes(params);
    CO_TRY(prf);
    auto client = s.default_api();
    CO_TRY(client);

    const auto fetch_wrap = [&]() -> Task<Result<crypto::Bytes>> {
        auto part = api::path_part(*credential);
        CO_TRY(part);
        auto info = co_await client->get<proto::KeyWrapInfo>("/v1/key-wraps/passkey/" + *credential);
        CO_TRY(info);
        co_return wrap_bytes(*info);
    };
    auto wrap = co_await fetch_wrap();
    if (!wrap) {
        if (is_not_found(wrap.error()))
            co_return failed("this passkey isn't set up to open your vault; use another way to open it");
        co_return std::unexpected(Failure(std::move(wrap).error()));
    }
    auto master = keywrap::unwrap_with_passkey(*prf, *credential, *wrap);
    if (!master) co_return std::unexpected(Failure(std::move(master).error()).context("this passkey doesn't open the vault"));
    co_return co_await open_with_master(s, *master, params);
}

Task<Reply> open_with_recovery_code(Service& s, const json::Value& params) {
    auto text = text_param(params, "recovery_code");
    if (!text) co_return failed("recovery_code");
    auto code = recovery::RecoveryCode::parse(*text);
    // The problem's own sentence, without the "invalid format: " of its
    // core-error form.
    if (!code) co_return failed(code.error().message());
    auto client = s.default_api();
    CO_TRY(client);

    const auto fetch_wrap = [&]() -> Task<Result<crypto::Bytes>> {
        auto info = co_await client->get<proto::KeyWrapInfo>("/v1/key-wraps/recovery");
        CO_TRY(info);
        co_return wrap_bytes(*info);
    };
    auto wrap = co_await fetch_wrap();
    if (!wrap) {
        if (is_not_found(wrap.error()))
            co_return failed("this account has no recovery code yet; open the vault on a device that has it to make one");
        co_return std::unexpected(Failure(std::move(wrap).error()));
    }
    auto master = keywrap::unwrap_with_recovery(*code, *wrap);
    if (!master)
        co_return std::unexpected(Failure(std::move(master).error())
                                      .context("that recovery code has been replaced by a newer one; use the newest Emergency Kit"));
    co_return co_await open_with_master(s, *master, params);
}

Task<Reply> open_with_master(Service& s, const Key32& master, const json::Value& params) {
    auto cfg = vault::VaultConfig::from_master(master, device_name_param(params));
    auto folder = s.buckets_dir();
    std::size_t recovered = co_await recover_local_buckets(folder, master, cfg);
    auto key = text_param(params, "vault_key");
    if (!key) co_return failed("vault_key");
    // No removal of an earlier vault.bin first: install replaces it in one
    // rename, and a failed install keeps it.
    auto done = install(s, *key, std::move(cfg));
    CO_TRY(done);
    auto bound = co_await signin::login_proxy(s);
    CO_TRY(bound);
    json::Value reply = std::move(*bound);
    reply["recovered_local_buckets"] = recovered;
    co_return reply;
}

Task<Outcome<SecretString>> put_recovery_code(Service& s, const Key32& master) {
    auto code = recovery::RecoveryCode::generate();
    auto client = s.api();
    CO_TRY(client);
    auto wrap = keywrap::wrap_for_recovery(master, code);
    auto stored = co_await client->put_key_wrap("recovery", "", wrap, keys::MasterKey(master));
    CO_TRY(stored);
    co_await emergency_api::seal_soon(s, true);
    co_return code.encode();
}

Task<Reply> recovery_code_new(Service& s) {
    auto master = s.with([](Unlocked& u) { return u.cfg->master_key(); });
    CO_TRY(master);
    if (!*master) co_return failed("only a device with the whole vault can make a recovery code");
    auto code = co_await put_recovery_code(s, **master);
    CO_TRY(code);
    co_return json::Value{{"recovery_code", std::string(code->view())}};
}

Reply recovery_code_check(Service&, const json::Value& params) {
    auto text = text_param(params, "recovery_code");
    return recovery_check(text ? *text : std::string_view());
}

Reply identity(Service& s) {
    return s.with([](Unlocked& u) {
        return json::Value{{"code", identity_code(u.cfg->owner)}, {"safety_number", u.cfg->owner.safety_number()}};
    });
}

}  // namespace tb::service::lifecycle
