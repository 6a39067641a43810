#include "link_api.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host.hpp"
#include "lifecycle.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::service::link {

// ---- codes ----

std::optional<std::string> lan_ip() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in far{};
    far.sin_family = AF_INET;
    far.sin_port = htons(1);
    // A connected UDP socket sends nothing: connecting only picks the route
    // and with it the local address.
    if (::inet_pton(AF_INET, "10.255.255.255", &far.sin_addr) == 1 &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&far), sizeof far) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        char text[INET_ADDRSTRLEN];
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
            local.sin_addr.s_addr != htonl(INADDR_ANY) &&
            ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) != nullptr)
            out = text;
    }
    ::close(fd);
    return out;
}

std::string code_name(std::string_view code) {
    auto request = pairing::LinkRequest::from_code(code);
    return request ? std::move(request->name) : std::string();
}

// ---- installing ----

Outcome<json::Value> install_grant(Service& s, std::string_view vault_key, const pairing::LinkRequest& request,
                                   const crypto::Key32& device_seed, pairing::LinkGrant grant) {
    vault::VaultConfig cfg;
    json::Value projects = 0;
    if (auto* full = std::get_if<pairing::FullGrant>(&grant.v)) {
        auto raw = TRY(b64::dec_secret(full->mk.view()));
        auto master = crypto::Key32::from_slice(raw);
        if (!master) return failed("bad key");
        cfg.secret = {vault::Secret::Type::master, full->mk};
        cfg.owner = keys::MasterKey(*master).identity().pub();
        std::size_t live = 0;
        for (const auto& [id, project] : full->secrets.projects) live += project.manifest.deleted ? 0 : 1;
        projects = live;
        cfg.secrets = std::move(full->secrets);
    } else {
        auto& scoped = std::get<pairing::ScopedGrant>(grant.v);
        cfg.secret = {vault::Secret::Type::scoped, {}};
        cfg.owner = scoped.owner;
    }
    cfg.device_id = request.device_id;
    cfg.device_secret = b64::enc_secret(device_seed.bytes());
    json::Value left_behind = json::Value::array();
    std::visit(
        [&](auto& g) {
            cfg.device_cert = std::move(g.cert);
            for (auto& b : g.buckets) {
                if (b.backend.type == vault::Backend::Type::local) left_behind.push_back(b.name);
                else cfg.buckets.push_back(std::move(b));
            }
        },
        grant.v);

    if (host::imp::exists(s.vault_file())) return failed("this phone already has a vault");
    json::Value reply{{"full_access", grant.full()},
                      {"buckets", cfg.buckets.size()},
                      {"left_behind", std::move(left_behind)},
                      {"projects", std::move(projects)},
                      {"safety_number", cfg.owner.safety_number()}};
    auto done = lifecycle::install(s, vault_key, std::move(cfg));
    if (!done) return std::unexpected(std::move(done).error());
    return reply;
}

}  // namespace tb::service::link
