#include "hwkey_api.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "crypto.hpp"
#include "text.hpp"

namespace tb::service::hwkey_api {
namespace {

std::shared_mutex slot_lock;
std::shared_ptr<const HwProvider> slot;

// The label as a C text: inner NUL bytes would cut it short, so they go.
std::string c_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [](char c) { return c != '\0'; });
    return out;
}

// 0 success, 1 cancelled, anything else a failure told in the error buffer.
std::expected<void, ProviderError> outcome(std::int32_t rc, const std::array<char, error_cap>& error) {
    if (rc == 0) return {};
    if (rc == 1) return std::unexpected(ProviderError{true, {}});
    const char* end = static_cast<const char*>(std::memchr(error.data(), '\0', error.size()));
    std::string text = end ? text::utf8_lossy(std::string_view(error.data(), end)) : std::string();
    if (text.empty()) text = "the security chip refused";
    return std::unexpected(ProviderError{false, std::move(text)});
}

}  // namespace

HwStatus CProvider::status() const {
    auto bits = static_cast<std::uint32_t>(status_());
    return {(bits & 1) != 0, (bits & 2) != 0};
}

std::expected<Created, ProviderError> CProvider::create(std::string_view label, bool presence) const {
    std::string name = c_text(label);
    std::array<std::uint8_t, handle_cap> handle{};
    std::uint32_t handle_len = handle_cap;
    Created out{};
    std::array<char, error_cap> error{};
    auto rc = create_(name.c_str(), presence, handle.data(), &handle_len, out.public_key.data(), error.data(),
                      error_cap);
    if (auto r = outcome(rc, error); !r) return std::unexpected(std::move(r).error());
    if (handle_len == 0 || handle_len > handle_cap)
        return std::unexpected(ProviderError{false, "bad key handle from the security chip"});
    out.handle.assign(handle.begin(), handle.begin() + handle_len);
    return out;
}

std::expected<Signature, ProviderError> CProvider::sign(std::span<const std::uint8_t> handle, bool presence,
                                                        std::string_view label,
                                                        std::span<const std::uint8_t> message) const {
    std::string name = c_text(label);
    auto digest = crypto::sha256(message);
    Signature sig{};
    std::array<char, error_cap> error{};
    auto rc = sign_(handle.data(), handle.size(), presence, name.c_str(), message.data(), message.size(),
                    digest.data(), sig.data(), error.data(), error_cap);
    if (auto r = outcome(rc, error); !r) return std::unexpected(std::move(r).error());
    return sig;
}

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
    return slot;
}

}  // namespace tb::service::hwkey_api
