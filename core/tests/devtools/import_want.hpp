// Shared by the import tests: the fixture files and an item-by-item check of
// a parsed set.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devtools/import.hpp"

namespace tb::devtools::import::want {

inline const Time now = Time::from_unix(1'700'000'000);
inline const FixedClock clock(now);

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
        EXPECT_EQ(got.item.totp, std::nullopt);
        EXPECT_EQ(got.item.id, std::nullopt);
        EXPECT_EQ(got.item.card, std::nullopt);
        EXPECT_TRUE(got.item.details.empty());
        EXPECT_FALSE(got.item.deleted);
    }
}

inline la_ssize_t append_to(archive*, void* out, const void* buf, size_t n) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

// A ZIP archive of the members, deflated, as libarchive writes it.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    archive* a = archive_write_new();
    EXPECT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    EXPECT_EQ(archive_write_set_options(a, "zip:compression=deflate"), ARCHIVE_OK);
    archive_write_set_bytes_in_last_block(a, 1);
    EXPECT_EQ(archive_write_open(a, &out, nullptr, append_to, nullptr), ARCHIVE_OK);
    for (const auto& [name, data] : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        EXPECT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        archive_entry_free(e);
    }
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
    return out;
}

}  // namespace tb::devtools::import::want
