// A book of three vaults for the item operation tests: Home and Work are
// the person's own, Team is shared with role read.
#pragma once

#include <string>

#include "b64.hpp"
#include "book.hpp"
#include "item_ops.hpp"

namespace tb::items_test {

using namespace tb::secrets;

inline const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

inline ProjectId pid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ProjectId::from_bytes(raw);
}

inline EnvId eid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return EnvId::from_bytes(raw);
}

inline ItemId iid(std::uint8_t fill) {
    ids::Raw raw;
    raw.fill(fill);
    return ItemId::from_bytes(raw);
}

inline SecretItem item(std::string value, Time at = t0, std::optional<ItemId> id = std::nullopt) {
    SecretItem it = SecretItem::make(std::move(value), FixedClock(at));
    it.id = id;
    return it;
}

inline Time ms(Time t, std::int64_t n) {
    auto total = static_cast<std::int64_t>(t.nanos) + n * 1'000'000;
    return {t.secs + total / 1'000'000'000, static_cast<std::uint32_t>(total % 1'000'000'000)};
}

struct ThreeVaults {
    SecretsBook book;
    FixedClock clock{t0.plus_secs(3600)};
    const ProjectId home = pid(1), work = pid(2), team = pid(3);

    ThreeVaults() {
        book.insert_vault(home, eid(0x81), "Home", true, FixedClock(t0));
        book.insert_vault(work, eid(0x82), "Work", false, FixedClock(t0));
        book.insert_vault(team, eid(0x83), "Team", false, FixedClock(t0));
        Project& t = book.projects.at(team);
        t.team = TeamId::from_bytes(pid(9).bytes);
        t.team_role = TeamRole::read;
    }
    EnvId env(const ProjectId& v) const { return book.projects.at(v).store().value(); }
    // Straight into the slot, past every rule (read-only vaults too).
    void put(const ProjectId& v, const std::string& name, SecretItem it) {
        book.projects.at(v).env_data_mut(env(v)).items.insert_or_assign(name, std::move(it));
    }
    // The stored item under the name, tombstones included.
    const SecretItem* at(const ProjectId& v, const std::string& name) const {
        const auto& p = book.projects.at(v);
        auto d = p.envs.find(env(v));
        if (d == p.envs.end()) return nullptr;
        auto it = d->second.items.find(name);
        return it == d->second.items.end() ? nullptr : &it->second;
    }
    std::vector<SecretItem> history(const ProjectId& v, const std::string& name) const {
        return book.item_history(v, env(v), name);
    }
};

// The base64url text of a slot key with bytes first, first + 1, ...
inline crypto::SecretString key_text(std::uint8_t first) {
    std::array<std::uint8_t, 32> raw;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(first + i);
    return crypto::SecretString(b64::enc(raw));
}

inline std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

}  // namespace tb::items_test
