// What the browser and AutoFill command tests share: the vault file's bytes,
// one "browser_host" request, and a computer linked to one bucket only.
#pragma once

#include <cstdint>
#include <vector>

#include "calls.hpp"
#include "host.hpp"
#include "keys.hpp"
#include "link_api.hpp"
#include "pairing.hpp"
#include "seal.hpp"
#include "vault.hpp"

namespace tb::service::test {

inline std::vector<std::uint8_t> file_bytes(const Computer& c) { return host::imp::read(c.dir() / "vault.bin").value(); }

inline json::Value save_login(std::string url, std::string user, std::string password) {
    return {{"type", "save_login"}, {"url", std::move(url)}, {"username", std::move(user)}, {"password", std::move(password)}};
}

// The "browser_host" reply of one request.
inline json::Value browse(Computer& c, const json::Value& request) { return c.must("browser_host", {{"request", request}}); }

// This computer joins with a grant of one bucket only: no master key.
inline void link_scoped(Computer& c) {
    auto [secret, pub] = seal::ephemeral_keypair();
    auto device = keys::DeviceKey::generate();
    pairing::LinkRequest request{pub, device.id(), device.pub(), "phone", std::nullopt};
    auto master = keys::MasterKey::generate();
    vault::BucketRecord b;
    b.id = BucketId::random();
    b.name = "shared";
    b.owner = master.identity().pub();
    b.backend.type = vault::Backend::Type::s3;
    b.added_at = Time::from_unix(1'700'000'000);
    auto sealed = pairing::approve(request, master, {b}, std::vector{b.id}).value();
    auto grant = pairing::accept(request, secret, sealed).value();
    ASSERT_TRUE(link::install_grant(c.service(), c.vault_key(), request, device.seed(), grant));
    ASSERT_FALSE(c.service().cfg().value()->master_key());
}

}  // namespace tb::service::test
