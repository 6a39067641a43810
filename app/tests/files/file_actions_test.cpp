// The files views' actions: trimming of names and albums, and the
// commands the grid's Rename, Move to Album and Move to Trash send.
#include <QJsonArray>
#include <gtest/gtest.h>

#include "file_actions.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"

namespace file_actions_test {

using tb::app::FileActions;
using tb::app::FilesModel;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

// Trimming works on the two ends only: "a b" keeps its inner space. It stops at the first
// character that is neither a space separator nor a tab, so " \r\n" loses its space and keeps
// "\r\n". QString::trimmed() would take the line breaks too.
TEST(FileActions, TrimsSpaceSeparatorsAndTabsOnly) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  x.jpg\t", "x.jpg"},
        {"x.jpg", "x.jpg"},
        {" \t ", ""},
        {"a b", "a b"},
        // No-break, ideographic and thin spaces are space separators.
        {"\u00a0x\u3000\u2009", "x"},
        // Line breaks stay.
        {"\nx\n", "\nx\n"},
        {" \r\n", "\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FileActions::trimmed(QString::fromUtf8(c.text)), QString::fromUtf8(c.trimmed)) << c.text;
}

TEST(FileActions, SendWhatTheMenuAsked) {
    Harness h;
    auto& files = FilesModel::shared();
    files.bind(h.model.get(), &tb::testing::test_clock());
    h.fake.fallback("list_files", Reply::ok(QJsonArray{}));
    h.fake.fallback("rename_file", Reply::ok());
    h.fake.fallback("set_album", Reply::ok());
    h.fake.fallback("trash_files", Reply::ok());
    const VaultFile f = *VaultFile::from({{"id", "F"}, {"name", "old.jpg"}, {"album", "Trip"}});
    auto& actions = FileActions::shared();
    actions.rename(f, "b", "  x.jpg\t");
    // Blank once trimmed, so no command goes out: the check below finds a single rename_file.
    actions.rename(f, "b", " \t ");
    actions.moveToAlbum(f, "b", "\tSummer ");
    // A blank album is still sent, but without the "album" key, unlike a blank name.
    actions.moveToAlbum(f, "b", "   ");
    actions.trash(f, "b");
    // Four actions send a command: one rename, two moves and one trash. The four list_files match
    // them, with none for the blank rename.
    ASSERT_TRUE(Harness::settle([&] { return h.sent("trash_files") == 1 && h.sent("list_files") == 4; }));
    EXPECT_EQ(sentParams(h.fake, "rename_file"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"file", "F"}, {"name", "x.jpg"}}}));
    // The two moves run side by side; either may reach the core first.
    const auto albums = sentParams(h.fake, "set_album");
    // The size together with the two contains() checks means each move was sent exactly once, in
    // either order.
    EXPECT_EQ(albums.size(), 2);
    EXPECT_TRUE(albums.contains(QJsonObject{{"bucket", "b"}, {"file", "F"}, {"album", "Summer"}}));
    EXPECT_TRUE(albums.contains(QJsonObject{{"bucket", "b"}, {"file", "F"}}));
    EXPECT_EQ(sentParams(h.fake, "trash_files"), (QList<QJsonValue>{QJsonObject{{"bucket", "b"}, {"files", QJsonArray{"F"}}}}));
    ASSERT_TRUE(Harness::settle([&] { return files.banner().has_value(); }));
    EXPECT_EQ(files.banner()->text, "Moved \u201cold.jpg\u201d to the trash");
    // The shared model outlives this test, so its banner and files are cleared and it is unbound
    // before the harness, which owns the bound model, is destroyed.
    files.setBanner(std::nullopt);
    files.setFiles({});
    files.bind(nullptr, nullptr);
}

}  // namespace file_actions_test
