// A service in a temporary folder with a new vault, for the benchmarks that
// drive commands through the envelope; removed with its folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "b64.hpp"
#include "service.hpp"

namespace tb::bench {

struct ServiceBench {
    std::filesystem::path root;
    std::unique_ptr<service::Service> s;

    // `tag` and `n` name the folder, so two benchmarks never share one.
    ServiceBench(std::string_view tag, std::size_t n) {
        root = std::filesystem::temp_directory_path() / fmt::format("tb-bench-{}-{}-{}", tag, ::getpid(), n);
        std::filesystem::remove_all(root);
        s = std::move(service::Service::create(root).value());
        call(fmt::format(R"({{"method":"create_vault","params":{{"vault_key":"{}"}}}})",
                         b64::enc(crypto::Key32::random().bytes())));
        call(R"({"method":"secrets_vaults"})");
    }
    ~ServiceBench() {
        s.reset();
        std::filesystem::remove_all(root);
    }
    ServiceBench(const ServiceBench&) = delete;
    ServiceBench& operator=(const ServiceBench&) = delete;

    // The reply of a request that must succeed.
    std::string call(const std::string& request) {
        auto reply = s->call(request);
        if (!reply.starts_with(R"({"ok")")) throw std::runtime_error(reply);
        return reply;
    }
};

}  // namespace tb::bench
