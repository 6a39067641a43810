// Fuzz target for the agent's request reader and message handling: any
// message body gives a request and an answer, never a crash; the fields
// read always lie inside the body. Seed corpus: fuzz/seeds/ssh_agent.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "devtools/ssh.hpp"

namespace {

namespace ssh = tb::devtools::ssh;

// One fixed key, so sign requests for it go all the way to a signature.
const std::vector<ssh::VaultKey>& fixed_keys() {
    static const std::vector<ssh::VaultKey> keys = [] {
        auto text = ssh::generate_ed25519("fuzz").value();
        return std::vector<ssh::VaultKey>{
            {ssh::info("vault", "item", text.view()).value(), ssh::parse_private(text.view()).value()}};
    }();
    return keys;
}

tb::Task<bool> approve(const std::string&, const ssh::VaultKey&) { co_return true; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tb::crypto::BytesView body(data, size);
    auto request = ssh::parse_request(body);
    if (auto* sign = std::get_if<ssh::SshRequest::Sign>(&request.value)) {
        if (sign->blob.size() + sign->data.size() + 9 > size) std::abort();
    }
    boost::asio::io_context io;
    std::optional<ssh::AgentAnswer> answer;
    boost::asio::co_spawn(
        io,
        ssh::agent_handle(fixed_keys(), body, "fuzz", approve),
        [&](std::exception_ptr e, ssh::AgentAnswer a) {
            if (e) std::abort();
            answer.emplace(std::move(a));
        });
    io.run();
    if (!answer || answer->body.empty()) std::abort();
    return 0;
}
