// Hardware-backed SSH keys: the provider a host registers through
// tb_hw_set_provider, the process-wide slot that holds it, the key list in
// "hardware-ssh-keys.json", signing with a key and the "hwkey_" commands.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/ssh.hpp"
#include "dispatch.hpp"
#include "json.hpp"
#include "tambrel.h"
#include "time.hpp"

namespace tb::service {
class Service;
class CheckedMutex;
}  // namespace tb::service

namespace tb::service::hwkey_api {

struct HwStatus {
    bool available = false;  // a security chip can be used
    bool presence = false;   // it can require the user's presence
};

// The user cancelled at the chip, or the chip failed with a text.
struct ProviderError {
    bool cancelled = false;
    std::string text;
    // "cancelled" or the failure text.
    std::string display() const { return cancelled ? "cancelled" : text; }
};

struct Created {
    std::vector<std::uint8_t> handle;     // 1 to 1024 bytes, opaque
    std::array<std::uint8_t, 65> public_key;  // 0x04 || X || Y
};

using Signature = std::array<std::uint8_t, 64>;  // r || s, big-endian

class HwProvider {
public:
    virtual ~HwProvider() = default;
    virtual std::string backend() const = 0;
    virtual HwStatus status() const = 0;
    virtual std::expected<Created, ProviderError> create(std::string_view label, bool presence) const = 0;
    virtual std::expected<Signature, ProviderError> sign(std::span<const std::uint8_t> handle, bool presence,
                                                         std::string_view label,
                                                         std::span<const std::uint8_t> message) const = 0;
    virtual void remove(std::span<const std::uint8_t> handle) const = 0;
};

inline constexpr std::size_t handle_cap = 1024;
inline constexpr std::uint32_t error_cap = 512;

// The provider over a host's C callbacks.
class CProvider final : public HwProvider {
public:
    CProvider(std::string name, tb_hw_status_fn status, tb_hw_create_fn create, tb_hw_sign_fn sign,
              tb_hw_delete_fn del)
        : name_(std::move(name)), status_(status), create_(create), sign_(sign), delete_(del) {}

    std::string backend() const override { return name_; }
    HwStatus status() const override;
    std::expected<Created, ProviderError> create(std::string_view label, bool presence) const override;
    std::expected<Signature, ProviderError> sign(std::span<const std::uint8_t> handle, bool presence,
                                                 std::string_view label,
                                                 std::span<const std::uint8_t> message) const override;
    void remove(std::span<const std::uint8_t> handle) const override;

private:
    std::string name_;
    tb_hw_status_fn status_;
    tb_hw_create_fn create_;
    tb_hw_sign_fn sign_;
    tb_hw_delete_fn delete_;
};

// Replaces the registered provider (none removes it). A command still using
// the earlier one keeps it alive until it lets go.
void set_provider(std::shared_ptr<const HwProvider> p);
std::shared_ptr<const HwProvider> provider();

// One key of the key file, members in their stored order.
struct HwKey {
    std::string id;  // 24 lower-case hex digits
    std::string name;
    std::string backend;  // the provider's backend when the key was made
    bool presence = false;
    std::string handle;       // base64url of the provider's handle
    std::string public_line;  // "public": the OpenSSH line, the name as comment
    std::string fingerprint;
    Time created_at;

    static constexpr std::string_view json_name = "HwKey";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("id", &HwKey::id),
                          req("name", &HwKey::name),
                          req("backend", &HwKey::backend),
                          req("presence", &HwKey::presence),
                          req("handle", &HwKey::handle),
                          req("public", &HwKey::public_line),
                          req("fingerprint", &HwKey::fingerprint),
                          req("created_at", &HwKey::created_at)};
    }

    // The SSH public-key blob of "public"; none when it does not parse.
    std::optional<crypto::Bytes> blob() const;
    // The record shown to the front end; never the handle.
    json::Value json() const;
};

struct KeyFile {
    std::uint32_t version = 1;  // written back as read
    std::vector<HwKey> keys;

    static constexpr std::string_view json_name = "KeyFile";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("version", &KeyFile::version), req("keys", &KeyFile::keys)};
    }
};

// Trimmed, 1 to 64 characters, no control characters.
Outcome<std::string> valid_name(std::string_view given);

// Held around every read-modify-write of the key file.
CheckedMutex& file_lock();
// A missing file reads as version 1 without keys. Callers hold file_lock.
Outcome<KeyFile> hw_read(Service& s);
// Two-space indented, written atomically (0600). Callers hold file_lock.
Outcome<void> hw_write(Service& s, const KeyFile& file);
// The keys in file order; none when the file cannot be read.
std::vector<HwKey> hw_keys(Service& s);

// Has the registered provider sign `message` with the key, on the blocking
// pool; `label` is what the chip's prompt shows.
Task<Outcome<devtools::ssh::Signature>> hw_sign(const HwKey& key, std::string label, crypto::Bytes message);

// "hwkey_status", "hwkey_list", "hwkey_create", "hwkey_rename",
// "hwkey_delete", "hwkey_test".
Task<Reply> hwkey_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::hwkey_api
