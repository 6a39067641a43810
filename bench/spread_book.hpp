// A book of several vaults named "Vault 0", "Vault 1", … for the benchmarks,
// with items filed round robin: item i goes into vault i % vaults.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "book.hpp"

namespace tb::bench {

struct SpreadBook {
    secrets::SecretsBook book;
    std::vector<std::pair<ProjectId, EnvId>> slots;

    SpreadBook(int vaults, Time at) {
        for (int v = 0; v < vaults; ++v) {
            auto id = book.create_vault(fmt::format("Vault {}", v), FixedClock(at)).value();
            slots.emplace_back(id, book.projects.at(id).store().value());
        }
    }
    // Straight into the slot, past the item rules.
    void put(int i, std::string name, secrets::SecretItem item) {
        auto [vault, env] = slots[static_cast<std::size_t>(i) % slots.size()];
        book.projects.at(vault).env_data_mut(env).items.emplace(std::move(name), std::move(item));
    }
};

}  // namespace tb::bench
