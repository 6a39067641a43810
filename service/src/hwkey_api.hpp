// Hardware-backed SSH keys: the provider a host registers through
// tb_hw_set_provider, and the process-wide slot that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tambrel.h"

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

}  // namespace tb::service::hwkey_api
