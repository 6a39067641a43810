// Secret health over the vault book: which secrets are due for rotation or
// stale, which service tokens expire soon, and how two storage slots differ
// without showing a value (salted fingerprints, fresh per comparison).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "time.hpp"

namespace tb::secrets {
struct SecretsBook;
struct EnvData;
}  // namespace tb::secrets

namespace tb::devtools::health {

// "secret", "stale" or "token".
enum class ReminderKind : std::uint8_t { secret, stale, token };
std::string_view kind_name(ReminderKind kind);

struct Reminder {
    ReminderKind kind;
    std::string vault;
    std::string name;
    Time since;
    std::int64_t age_days;
    Time due;
    std::int64_t due_in_days;
    std::optional<std::uint32_t> every_days;

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

// Also the order rows sort in.
enum class DiffKind : std::uint8_t { only_left, only_right, different, same };
std::string_view kind_name(DiffKind kind);

struct DiffRow {
    std::string name;
    DiffKind kind;
    std::optional<std::string> left;  // fingerprints
    std::optional<std::string> right;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

void to_json(nlohmann::json& j, const Reminder& r);
void to_json(nlohmann::json& j, const DiffRow& r);

// Rotation periods due within 14 days (or overdue), items unchanged for at
// least `stale_after` when they have no period, and live tokens expiring
// within 14 days; sorted by due, vault, then name.
std::vector<Reminder> reminders(const secrets::SecretsBook& book, Time now,
                                std::optional<std::chrono::days> stale_after = std::nullopt);

// The live items of two slots by name; sorted by kind, then name.
std::vector<DiffRow> diff(const secrets::EnvData& left, const secrets::EnvData& right);

// 8 lower-case hex digits: SHA-256 over salt then value, first 4 bytes.
std::string fp(const std::array<std::uint8_t, 16>& salt, std::string_view value);

}  // namespace tb::devtools::health
