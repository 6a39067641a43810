// A security chip in software for the tests: P-256 keys made and used with
// OpenSSL behind the hardware-key provider interface, with switches for the
// ways a real chip misbehaves.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "crypto.hpp"
#include "hwkey_api.hpp"

namespace tb::service::test {

// The provider methods are const, so what they change is mutable. mutex_ guards the key map, the
// id counter and the recorded labels and handles inside create, sign and remove; entered and signs
// are atomic because sign counts them after it has let the lock go.
class SoftChip final : public hwkey_api::HwProvider {
public:
    explicit SoftChip(std::string name = "soft", bool presence = true) : name_(std::move(name)), presence_(presence) {}

    std::string backend() const override { return name_; }
    hwkey_api::HwStatus status() const override { return {true, presence_}; }

    std::expected<hwkey_api::Created, hwkey_api::ProviderError> create(std::string_view label,
                                                                       bool presence) const override {
        // The hook is taken out before it runs, so a create made from inside it does not run it
        // again. It runs before the lock is taken, since mutex_ is not recursive and a hook that
        // calls back into the chip would otherwise deadlock.
        if (during_create) std::exchange(during_create, nullptr)();
        std::lock_guard lock(mutex_);
        labels.push_back(std::string(label));
        EVP_PKEY* key = EVP_EC_gen("P-256");
        if (!key) return std::unexpected(hwkey_api::ProviderError{false, "no key"});
        hwkey_api::Created out{};
        std::size_t len = 0;
        EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", out.public_key.data(), out.public_key.size(), &len);
        // The first key gets id 0 and the handle {0xC0, 0}, the second {0xC0, 1}.
        const std::uint8_t id = next_++;
        out.handle = {0xC0, id};
        // The map shares ownership with a sign in progress, so a remove in the meantime does not
        // free the key being used.
        keys_[id] = {std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), presence};
        return out;
    }

    std::expected<hwkey_api::Signature, hwkey_api::ProviderError> sign(std::span<const std::uint8_t> handle, bool presence,
                                                                       std::string_view label,
                                                                       std::span<const std::uint8_t> message) const override {
        std::shared_ptr<EVP_PKEY> key;
        {
            std::lock_guard lock(mutex_);
            labels.push_back(std::string(label));
            seen_presence = presence;
            if (handle.size() != 2 || handle[0] != 0xC0 || !keys_.count(handle[1]))
                return std::unexpected(hwkey_api::ProviderError{false, "unknown handle"});
            // Flipping the lowest bit pairs the ids 0 with 1 and 2 with 3. With other_key set the
            // partner must exist, or at() throws.
            key = keys_.at(static_cast<std::uint8_t>(handle[1] ^ (other_key ? 1 : 0))).key;
        }
        ++entered;
        // The wait is outside the lock, so other calls go on meanwhile. A signature held here is
        // counted in entered but not yet in signs.
        if (hold.valid()) hold.wait();
        ++signs;
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        std::size_t der_len = 0;
        EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get());
        // With no output buffer this only asks for the largest size; the second call writes the
        // signature and sets der_len to its true length.
        EVP_DigestSign(md, nullptr, &der_len, message.data(), message.size());
        std::vector<std::uint8_t> der(der_len);
        EVP_DigestSign(md, der.data(), &der_len, message.data(), message.size());
        EVP_MD_CTX_free(md);
        const std::uint8_t* p = der.data();
        ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_len));
        hwkey_api::Signature out{};
        // DER drops leading zeros, so r and s are each padded to 32 bytes to keep s at offset 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + 32, 32);
        ECDSA_SIG_free(sig);
        return out;
    }

    void remove(std::span<const std::uint8_t> handle) const override {
        std::lock_guard lock(mutex_);
        // Recorded before the lookup, so a handle with no key behind it shows up here too.
        removed.emplace_back(handle.begin(), handle.end());
        if (handle.size() == 2) keys_.erase(handle[1]);
    }

    // Signs with the key made after (or before) the one asked for.
    bool other_key = false;
    // Run once inside the next create, before the key is made.
    mutable std::function<void()> during_create;
    // Each signature waits for this first, when set.
    std::shared_future<void> hold;
    mutable std::atomic<int> entered{0};  // signatures begun
    mutable std::atomic<int> signs{0};
    mutable std::vector<std::string> labels;
    mutable std::vector<std::vector<std::uint8_t>> removed;
    mutable bool seen_presence = false;

private:
    struct Key {
        std::shared_ptr<EVP_PKEY> key;
        bool presence;
    };
    std::string name_;
    bool presence_;
    mutable std::mutex mutex_;
    mutable std::uint8_t next_ = 0;
    mutable std::map<std::uint8_t, Key> keys_;
};

}  // namespace tb::service::test
