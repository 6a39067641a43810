// Fuzz target for the agent's request reader and message handling: any
// message body gives a request and an answer, never a crash; the fields
// read always lie inside the body. Seed corpus: fuzz/seeds/ssh_agent.
// Built through AFL++'s driver (LLVMFuzzerTestOneInput) once the fuzz build
// exists.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "devtools/ssh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ssh = tb::devtools::ssh;
    tb::crypto::BytesView body(data, size);
    auto request = ssh::parse_request(body);
    if (auto* sign = std::get_if<ssh::SshRequest::Sign>(&request.value)) {
        if (sign->blob.size() + sign->data.size() + 9 > size) std::abort();
    }
    // One fixed key, so sign requests for it go all the way to a signature.
    static const std::vector<ssh::VaultKey> keys = [] {
        auto text = ssh::generate_ed25519("fuzz").value();
        auto key = ssh::parse_private(text.view()).value();
        auto info = ssh::info("vault", "item", text.view()).value();
        return std::vector<ssh::VaultKey>{{info, key}};
    }();
    boost::asio::io_context io;
    std::optional<ssh::AgentAnswer> answer;
    boost::asio::co_spawn(
        io,
        ssh::agent_handle(keys, body, "fuzz",
                          [](const std::string&, const ssh::VaultKey&) -> tb::Task<bool> { co_return true; }),
        [&](std::exception_ptr e, ssh::AgentAnswer a) {
            if (e) std::abort();
            answer.emplace(std::move(a));
        });
    io.run();
    if (!answer || answer->body.empty()) std::abort();
    return 0;
}
