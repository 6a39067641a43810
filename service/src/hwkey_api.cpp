/*
 * Keeps SSH keys whose private half stays with the registered provider, while their names, handles
 * and public lines sit in one JSON file. A command enters through hwkey_call, takes the provider
 * from a process-wide slot and runs its blocking key work through store::offload. Changes to the
 * key list are read, edited and written back under file_lock, which is not held across a co_await.
 * Creating makes the chip key first and undoes it if the list can't be saved; deleting drops the
 * list entry first and then asks the chip. Creating, renaming and deleting pass need_unlocked
 * before anything else.
 */
#include "hwkey_api.hpp"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "b64.hpp"
#include "crypto.hpp"
#include "host.hpp"
#include "params.hpp"
#include "record_codec.hpp"
#include "service.hpp"
#include "store.hpp"
#include "text.hpp"

namespace tb::service::hwkey_api {
namespace {

// Never destroyed, like every state the runtime's workers read: they may
// still run while the exit handlers do.
std::shared_mutex& slot_lock = *new std::shared_mutex;
// Guarded by slot_lock. Null until a provider is registered, so every caller of provider() tests
// the result.
std::shared_ptr<const HwProvider>& slot = *new std::shared_ptr<const HwProvider>;

// The label as a C text: inner NUL bytes would cut it short, so they go.
std::string c_text(std::string_view s) {
    // For example, the five bytes "ab", NUL, "cd" come out as "abcd", where a plain c_str() would
    // show the callback just "ab".
    std::string out;
    out.reserve(s.size());
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return c != '\0'; });
    return out;
}

// 0 success, 1 cancelled, anything else a failure told in the error buffer.
std::expected<void, ProviderError> outcome(std::int32_t rc, const std::array<char, error_cap>& error) {
    if (rc == 0) return {};
    if (rc == 1) return std::unexpected(ProviderError{true, {}});
    // The search is bounded by the buffer, so a callback that fills all 512 bytes without a final
    // NUL can't cause a read past the end. Such a text is dropped, and like an untouched, zeroed
    // buffer it ends in the general message below.
    const char* end = static_cast<const char*>(std::memchr(error.data(), '\0', error.size()));
    std::string text = end ? text::utf8_lossy(std::string_view(error.data(), end)) : std::string();
    if (text.empty()) text = "the security chip refused";
    return std::unexpected(ProviderError{false, std::move(text)});
}

}  // namespace

HwStatus CProvider::status() const {
    auto bits = static_cast<std::uint32_t>(status_());
    // Bit 0 is availability and bit 1 is presence: 3 sets both, 1 means a usable chip that can't
    // ask for presence. Higher bits are ignored.
    return {(bits & 1) != 0, (bits & 2) != 0};
}

std::expected<Created, ProviderError> CProvider::create(std::string_view label, bool presence) const {
    std::string name = c_text(label);
    std::array<std::uint8_t, handle_cap> handle{};
    // In and out: the callback reads the capacity here and leaves the length it wrote.
    std::uint32_t handle_len = handle_cap;
    Created out{};
    std::array<char, error_cap> error{};
    auto rc = create_(name.c_str(), presence, handle.data(), &handle_len, out.public_key.data(), error.data(),
                      error_cap);
    if (auto r = outcome(rc, error); !r) return std::unexpected(std::move(r).error());
    // Checked before the copy, since the length comes from the callback: 1 to 1024 pass, while
    // 1025 would make assign read past the array and 0 would give a key that nothing can address.
    if (handle_len == 0 || handle_len > handle_cap)
        return std::unexpected(ProviderError{false, "bad key handle from the security chip"});
    out.handle.assign(handle.begin(), handle.begin() + handle_len);
    return out;
}

std::expected<Signature, ProviderError> CProvider::sign(std::span<const std::uint8_t> handle, bool presence,
                                                        std::string_view label,
                                                        std::span<const std::uint8_t> message) const {
    std::string name = c_text(label);
    // The callback receives both the message and its SHA-256 digest, so a host can use whichever
    // its signing interface takes. All these buffers live on this stack frame, so they are valid
    // only during the call.
    auto digest = crypto::sha256(message);
    Signature sig{};
    std::array<char, error_cap> error{};
    auto rc = sign_(handle.data(), handle.size(), presence, name.c_str(), message.data(), message.size(),
                    digest.data(), sig.data(), error.data(), error_cap);
    if (auto r = outcome(rc, error); !r) return std::unexpected(std::move(r).error());
    return sig;
}

// The result code is dropped, as the interface returns nothing: callers can't learn whether the
// chip really let go of the key.
void CProvider::remove(std::span<const std::uint8_t> handle) const { (void)delete_(handle.data(), handle.size()); }

void set_provider(std::shared_ptr<const HwProvider> p) {
    std::unique_lock lock(slot_lock);
    slot.swap(p);
    lock.unlock();
    // The earlier provider, if this was its last holder, goes here, outside
    // the lock.
}

std::shared_ptr<const HwProvider> provider() {
    std::shared_lock lock(slot_lock);
    // The copy is made under the lock and raises the use count, so the caller can go on using the
    // provider after a later set_provider has replaced it.
    return slot;
}

}  // namespace tb::service::hwkey_api

namespace tb::json {
// An explicit instantiation has to stand in a namespace enclosing its template, hence the short
// return to tb::json.
template struct Codec<service::hwkey_api::HwKey>;
template struct Codec<service::hwkey_api::KeyFile>;
}  // namespace tb::json

namespace tb::service::hwkey_api {

// ---- the key file ----

namespace {

constexpr std::string_view algorithm = "ecdsa-sha2-nistp256";

std::filesystem::path key_file(Service& s) { return s.dir() / "hardware-ssh-keys.json"; }

// Turns a provider error into a reply failure. A cancel stays the bare word "cancelled", without
// the prefix, so it can be told from a fault such as "security chip: busy".
std::unexpected<Failure> chip_failure(const ProviderError& e) {
    return failed(e.cancelled ? std::string("cancelled") : "security chip: " + e.text);
}

// Whether `raw` (r ‖ s) is a P-256 signature of SHA-256(message) by the
// key of the blob "ecdsa-sha2-nistp256", "nistp256", point.
bool p256_verifies(crypto::BytesView blob, crypto::BytesView message, crypto::BytesView raw) {
    devtools::ssh::WireReader r(blob);
    auto name = r.string();
    auto curve = r.string();
    auto point = r.string();
    // The size test also protects the two fixed 32-byte reads of `raw` further down. The curve
    // field must be present but its text isn't compared, because the group is set to P-256 below
    // whatever it says.
    if (!name || !curve || !point || !std::ranges::equal(*name, crypto::BytesView(algorithm)) || raw.size() != 64) return false;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // prime256v1 is OpenSSL's name for the curve that SSH calls nistp256. The builder keeps a
    // pointer to the octets, so `point` has to outlive the conversion to params.
    if (!bld || OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point->data(), point->size()) != 1)
        return false;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                  OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* raw_key = nullptr;
    if (!params || !kctx || EVP_PKEY_fromdata_init(kctx.get()) != 1 ||
        EVP_PKEY_fromdata(kctx.get(), &raw_key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw_key, EVP_PKEY_free);
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* rr = BN_bin2bn(raw.data(), 32, nullptr);
    BIGNUM* ss = BN_bin2bn(raw.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over both numbers only when it succeeds. On every failure here they are
    // still ours to free, and BN_free accepts null, so one branch serves all cases.
    if (!sig || !rr || !ss || ECDSA_SIG_set0(sig.get(), rr, ss) != 1) {
        BN_free(rr);
        BN_free(ss);
        return false;
    }
    unsigned char* der = nullptr;
    // OpenSSL verifies ECDSA signatures in DER form, not as 64 raw bytes. Given a null pointer,
    // i2d allocates the buffer itself, which is why it must be released with OPENSSL_free.
    int der_len = i2d_ECDSA_SIG(sig.get(), &der);
    if (der_len <= 0) return false;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(der, [](unsigned char* p) { OPENSSL_free(p); });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The verify call hashes the message itself, so it takes the full message and not the digest.
    // Just 1 counts as valid; 0 is a mismatch and negative values are errors.
    return md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_len), message.data(), message.size()) == 1;
}

}  // namespace

std::optional<crypto::Bytes> HwKey::blob() const {
    auto key = devtools::ssh::parse_public_line(public_line);
    if (!key) return std::nullopt;
    return std::move(key->blob);
}

// The name goes out under both "name" and "label". The algorithm is a constant here and isn't
// stored in the key file.
json::Value HwKey::json() const {
    json::Value out = json::Value::object();
    out["id"] = id;
    out["name"] = name;
    out["label"] = name;
    out["hardware"] = true;
    out["backend"] = backend;
    out["presence"] = presence;
    out["algorithm"] = algorithm;
    out["public"] = public_line;
    out["fingerprint"] = fingerprint;
    out["created_at"] = created_at.rfc3339();
    return out;
}

Outcome<std::string> valid_name(std::string_view given) {
    const std::string name(text::trim(given));
    const auto chars = text::to_u32(name);
    // The limit counts the elements of the to_u32 form, not bytes, and applies after trimming, so
    // a name of blanks alone is refused as empty.
    if (chars.empty() || chars.size() > 64 || std::any_of(chars.begin(), chars.end(), text::is_control))
        return failed("give the key a name of 1 to 64 characters");
    return name;
}

CheckedMutex& file_lock() {
    // Made on first use, which C++ guarantees happens once even with several threads, and never
    // destroyed, for the same reason as the provider slot.
    static CheckedMutex& m = *new CheckedMutex;
    return m;
}

Outcome<KeyFile> hw_read(Service& s) {
    const auto path = key_file(s);
    auto bytes = host::imp::read(path);
    if (!bytes) {
        std::error_code ec;
        // Just a file known to be absent counts as an empty list. If the check itself errs, or the
        // file is there but unreadable, the read error is returned; treating that as empty would
        // let the next write replace every stored key.
        if (!std::filesystem::exists(path, ec) && !ec) return KeyFile{};
        return std::unexpected(std::move(bytes).error());
    }
    auto file = json::from_text<KeyFile>(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!file) return std::unexpected(Failure(std::move(file).error()).context("reading the hardware key list"));
    return std::move(*file);
}

Outcome<void> hw_write(Service& s, const KeyFile& file) {
    // Members in their stored order, which nlohmann's sorted map would lose.
    const auto text = nlohmann::ordered_json::parse(json::to_text(file)).dump(2);
    return host::imp::write_atomic(key_file(s), std::string_view(text));
}

// Takes file_lock itself, unlike hw_read and hw_write, so it is for callers that don't hold it.
// The result is a snapshot that may be outdated once the lock is released, and a failed read looks
// like an empty list; code that goes on to write must read again under the lock.
std::vector<HwKey> hw_keys(Service& s) {
    std::lock_guard lock(file_lock());
    auto file = hw_read(s);
    if (!file) return {};
    return std::move(file->keys);
}

// ---- signing ----

namespace {

// The chip's raw signature r ‖ s.
Task<Outcome<Signature>> chip_sign(const HwKey& key, std::string label, crypto::Bytes message) {
    auto p = provider();
    if (!p) co_return failed("this computer's security chip isn't reachable");
    // A handle means something just to the chip that issued it, so a key from another backend is
    // turned away before its handle is used.
    if (p->backend() != key.backend)
        co_return failed(fmt::format("{} was made by a different security chip ({})", key.name, key.backend));
    auto handle = b64::dec(key.handle);
    if (!handle) co_return std::unexpected(Failure(std::move(handle).error()));
    // The job owns all it needs: the provider stays alive if it is replaced meanwhile, and handle,
    // label and message don't depend on this coroutine's arguments.
    auto sign = [p, handle = std::move(*handle), presence = key.presence, label = std::move(label),
                 message = std::move(message)]() -> Result<std::expected<Signature, ProviderError>> {
        return p->sign(handle, presence, label, message);
    };
    auto signed_ = co_await store::offload(std::move(sign));
    // Two layers of failure: the outer one is the offload's own, the inner one is the provider's
    // answer, including a cancel by the user.
    if (!signed_) co_return std::unexpected(Failure(std::move(signed_).error()));
    if (!*signed_) co_return chip_failure(signed_->error());
    co_return **signed_;
}

}  // namespace

// Signs through chip_sign, then converts the raw r and s into the SSH signature form. `key` is
// held by reference, so the caller must keep it alive until the task has finished.
Task<Outcome<devtools::ssh::Signature>> hw_sign(const HwKey& key, std::string label, crypto::Bytes message) {
    auto raw = co_await chip_sign(key, std::move(label), std::move(message));
    CO_TRY(raw);
    auto sig = devtools::ssh::p256_signature(*raw);
    if (!sig) co_return std::unexpected(Failure(std::move(sig).error()));
    co_return std::move(*sig);
}

// ---- the commands ----

namespace {

Outcome<std::string> id_param(const json::Value& params) {
    const std::string* id = text_param(params, "id");
    if (!id) return failed("id");
    return *id;
}

std::string name_param(const json::Value& params) {
    const std::string* n = text_param(params, "name");
    return n ? *n : std::string();
}

Outcome<void> need_unlocked(Service& s) {
    // The callback is empty because just the success or failure of with() matters here.
    return s.with([](Unlocked&) {});
}

Reply status(Service& s) {
    const auto count = hw_keys(s).size();
    json::Value out = json::Value::object();
    auto p = provider();
    // Without a provider the reply still succeeds, with both flags false and a null backend; the
    // key count comes from the file and doesn't depend on the chip.
    const HwStatus st = p ? p->status() : HwStatus{};
    out["available"] = st.available;
    out["backend"] = p ? json::Value(p->backend()) : json::Value(nullptr);
    out["keys"] = count;
    out["presence"] = st.presence;
    return out;
}

Reply list(Service& s) {
    json::Value out = json::Value::array();
    for (const auto& key : hw_keys(s)) out.push_back(key.json());
    return out;
}

Task<Reply> create(Service& s, const json::Value& params) {
    auto ready = need_unlocked(s);
    CO_TRY(ready);
    auto name = valid_name(name_param(params));
    CO_TRY(name);
    const auto* presence_v = param(params, "presence");
    // Presence is required unless the caller sends a real boolean false: a missing value, null or
    // the text "false" all give true.
    const bool presence = presence_v && presence_v->is_boolean() ? presence_v->get<bool>() : true;
    // An early look that spares the chip a key, and the user a prompt, for a name already taken.
    // It isn't binding, since the lock is released again before the chip works; the check is
    // repeated before storing.
    for (const auto& key : hw_keys(s))
        if (key.name == *name) co_return failed(fmt::format("there is already a hardware key called {}", *name));
    auto p = provider();
    if (!p) co_return failed("this computer's security chip isn't reachable (the desktop app provides it)");
    const HwStatus st = p->status();
    if (!st.available) co_return failed("this computer has no security chip tambrel can use");
    if (presence && !st.presence)
        co_return failed(
            "Touch ID / Windows Hello isn't set up on this computer; create the key without it, or set it up first");
    auto make = [p, label = fmt::format("tambrel SSH key {}", *name),
                 presence]() -> Result<std::expected<Created, ProviderError>> { return p->create(label, presence); };
    auto made = co_await store::offload(std::move(make));
    if (!made) co_return std::unexpected(Failure(std::move(made).error()));
    if (!*made) co_return chip_failure(made->error());
    const Created& chip = **made;
    // The chip already holds the new key: every failure from here on asks
    // it to delete that again.
    auto pub = devtools::ssh::p256_public(chip.public_key, *name);
    if (!pub) {
        p->remove(chip.handle);
        co_return std::unexpected(Failure(std::move(pub).error()));
    }
    HwKey key;
    // Twelve random bytes written in hex give the 24-digit id.
    key.id = store::hex(crypto::random_bytes(12));
    key.name = *name;
    key.backend = p->backend();
    key.presence = presence;
    key.handle = b64::enc(chip.handle);
    key.public_line = pub->line();
    key.fingerprint = pub->fingerprint();
    key.created_at = s.clock->now();
    // Called on the spot, so that the lock is released when the lambda returns and every early
    // return still reaches the coroutine as a value.
    auto stored = [&]() -> Outcome<void> {
        std::lock_guard lock(file_lock());
        auto file = hw_read(s);
        if (!file) {
            p->remove(chip.handle);
            return std::unexpected(std::move(file).error());
        }
        // Another creation may have taken the name since the first look.
        for (const auto& other : file->keys)
            if (other.name == key.name) {
                p->remove(chip.handle);
                return failed(fmt::format("there is already a hardware key called {}", key.name));
            }
        file->keys.push_back(key);
        // The chip key is deleted on a failed write as well, since without a stored handle nothing
        // here could use or delete it later.
        if (auto w = hw_write(s, *file); !w) {
            p->remove(chip.handle);
            return w;
        }
        return {};
    }();
    CO_TRY(stored);
    co_return key.json();
}

Reply rename(Service& s, const json::Value& params) {
    TRY_VOID(need_unlocked(s));
    const std::string id = TRY(id_param(params));
    const std::string name = TRY(valid_name(name_param(params)));
    std::lock_guard lock(file_lock());
    auto file = TRY(hw_read(s));
    // The key itself is skipped, so giving it its present name again succeeds. The whole read,
    // check and write runs under one lock, so no other holder can take the name in between.
    for (const auto& key : file.keys)
        if (key.id != id && key.name == name) return failed(fmt::format("there is already a hardware key called {}", name));
    auto it = std::find_if(file.keys.begin(), file.keys.end(), [&](const HwKey& k) { return k.id == id; });
    if (it == file.keys.end()) return failed("no such hardware key");
    auto pub = TRY(devtools::ssh::parse_public_line(it->public_line));
    // The name is stored twice, as the record's name and as the comment of the public line, and
    // both change together. The key blob isn't touched.
    pub.comment = name;
    it->public_line = pub.line();
    it->name = name;
    TRY_VOID(hw_write(s, file));
    return it->json();
}

Task<Reply> remove(Service& s, const json::Value& params) {
    auto ready = need_unlocked(s);
    CO_TRY(ready);
    auto id = id_param(params);
    CO_TRY(id);
    auto removed = [&]() -> Outcome<HwKey> {
        std::lock_guard lock(file_lock());
        auto file = TRY(hw_read(s));
        auto it = std::find_if(file.keys.begin(), file.keys.end(), [&](const HwKey& k) { return k.id == *id; });
        if (it == file.keys.end()) return failed("no such hardware key");
        HwKey key = std::move(*it);
        file.keys.erase(it);
        // The list is saved before the chip is contacted, so a failed write leaves both the entry
        // and the chip's key in place.
        TRY_VOID(hw_write(s, file));
        return key;
    }();
    CO_TRY(removed);
    // Only the chip that made the key is asked to delete it: to another
    // one the handle could name an unrelated key of its own.
    auto p = provider();
    auto handle = b64::dec(removed->handle);
    // With no provider, an undecodable handle or another backend, the chip step is skipped and the
    // command still succeeds, as the entry has already left the list.
    if (p && handle && p->backend() == removed->backend) {
        auto forget = [p, handle = std::move(*handle)]() -> Result<bool> {
            p->remove(handle);
            return true;
        };
        auto done = co_await store::offload(std::move(forget));
        if (!done) co_return std::unexpected(Failure(std::move(done).error()));
    }
    co_return nullptr;
}

// Proves that the chip still holds the private half of the listed public key: it signs a fresh
// random message, and the signature is checked against the stored public line.
Task<Reply> test(Service& s, const json::Value& params) {
    auto id = id_param(params);
    CO_TRY(id);
    std::optional<HwKey> key;
    for (auto& k : hw_keys(s))
        if (k.id == *id) {
            key = std::move(k);
            break;
        }
    if (!key) co_return failed("no such hardware key");
    const crypto::Bytes message = crypto::random_bytes(32);
    std::string label = fmt::format("test the SSH key \u201c{}\u201d", key->name);
    // Uses chip_sign rather than hw_sign because p256_verifies wants the raw 64 bytes. The message
    // is copied, not moved, as the check below needs it again.
    auto raw = co_await chip_sign(*key, std::move(label), message);
    CO_TRY(raw);
    auto blob = key->blob();
    if (!blob || !p256_verifies(*blob, message, *raw)) co_return failed("the security chip signed with a different key");
    json::Value out = json::Value::object();
    out["ok"] = true;
    co_return out;
}

}  // namespace

// Status, list and rename finish without suspending; the other three wait for offloaded provider
// work. `params` is passed on by reference, so it must outlive the returned task.
Task<Reply> hwkey_call(Service& s, std::string_view name, const json::Value& params) {
    if (name == "hwkey_status") co_return status(s);
    if (name == "hwkey_list") co_return list(s);
    if (name == "hwkey_create") co_return co_await create(s, params);
    if (name == "hwkey_rename") co_return rename(s, params);
    if (name == "hwkey_delete") co_return co_await remove(s, params);
    if (name == "hwkey_test") co_return co_await test(s, params);
    co_return std::unexpected(unknown_method(name));
}

}  // namespace tb::service::hwkey_api
