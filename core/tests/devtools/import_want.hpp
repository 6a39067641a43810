// Shared by the import tests: the fixture files and an item-by-item check of
// a parsed set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devtools/import.hpp"
#include "hostile_imports.hpp"

namespace tb::devtools::import::want {

// This is the instant that Item below takes as its default updated_at, so an expected item that
// states no time has to carry exactly this value.
inline const Time now = Time::from_unix(1'700'000'000);
inline const FixedClock clock(now);

// TB_SOURCE_DIR names the source root, and without it the path is taken from the working
// directory. A file that can't be opened records a non-fatal failure and gives an empty string, so
// the caller's own checks still run.
inline std::string fixture(std::string_view name) {
    const char* root = std::getenv("TB_SOURCE_DIR");
    auto path = std::filesystem::path(root ? root : ".") / "core/tests/fixtures/import" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What one parsed item should hold; parts not named are absent or empty.
struct Item {
    std::string group;
    std::string name;
    secrets::ItemKind kind;
    std::string value;
    std::optional<std::string> username;
    std::optional<std::string> url;
    std::optional<std::string> note;
    std::vector<secrets::CustomField> fields;
    Time updated_at = now;
    std::optional<Time> value_changed_at;
};

// Order counts: item i of the set is held against item i of the list. The size check comes first
// and leaves this function on a mismatch, which keeps both indexes in range; the calling test goes
// on after it.
inline void expect_items(const ImportSet& set, const std::vector<Item>& want) {
    ASSERT_EQ(set.items.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const Imported& got = set.items[i];
        const Item& w = want[i];
        SCOPED_TRACE(::testing::Message() << "item " << i << " " << w.name);
        EXPECT_EQ(got.group, w.group);
        EXPECT_EQ(got.name, w.name);
        EXPECT_EQ(got.subgroup, std::nullopt);
        EXPECT_EQ(got.item.kind.name(), w.kind.name());
        EXPECT_EQ(got.item.value, w.value);
        EXPECT_EQ(got.item.username, w.username);
        EXPECT_EQ(got.item.url, w.url);
        EXPECT_EQ(got.item.note, w.note);
        EXPECT_EQ(got.item.fields, w.fields);
        EXPECT_EQ(got.item.updated_at, w.updated_at);
        EXPECT_EQ(got.item.value_changed_at, w.value_changed_at);
        // Item has no place for these parts, so they must be unset for each item. An importer that
        // fills one of them fails here until Item can describe it.
        EXPECT_EQ(got.item.totp, std::nullopt);
        EXPECT_EQ(got.item.id, std::nullopt);
        EXPECT_EQ(got.item.card, std::nullopt);
        EXPECT_TRUE(got.item.details.empty());
        EXPECT_FALSE(got.item.deleted);
    }
}

using testing::zip_of;

}  // namespace tb::devtools::import::want
