// The file dialogs' memory: an ask without a folder starts where the last
// chosen file was, while that folder is there; a cancel, a named folder and
// several files chosen at once.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "fake_save_dialogs.hpp"
#include "testing.hpp"

namespace save_dialog_test {

using tb::app::SaveDialogs;
using tb::testing::FakeSaveDialogs;

TEST(SaveDialogs, AnAskWithoutAFolderStartsWhereTheLastAnswerWas) {
    tb::testing::TempDir dir;
    const QString root = QString::fromStdString(dir.path().string());
    ASSERT_TRUE(QDir(root).mkpath("kits") && QDir(root).mkpath("scans") && QDir(root).mkpath("gone"));
    FakeSaveDialogs dialogs;
    auto folderAsked = [&]() -> QString {
        if (dialogs.asks.isEmpty()) return "(no ask)";
        return dialogs.asks.last().folder;
    };
    auto ask = [&](QString folder = {}) {
        SaveDialogs::Ask a;
        a.folder = std::move(folder);
        return a;
    };
    std::optional<QString> got;
    auto keep = [&](std::optional<QString> path) { got = std::move(path); };

    auto r = dialogs.save("Kit.pdf", keep);
    EXPECT_EQ(folderAsked(), "") << "nothing chosen yet";
    dialogs.answer(root + "/kits/Kit.pdf");
    EXPECT_EQ(got, root + "/kits/Kit.pdf") << "the answer still reaches the caller";
    EXPECT_EQ(dialogs.lastFolder(), root + "/kits");

    struct Step {
        const char* name;
        QString folder;                 // the ask's own
        std::optional<QString> answer;  // none cancels
        QString starts;                 // what the dialog was asked to start in
        QString remembered;             // afterwards
    };
    const Step steps[] = {
        {"remembered, then cancelled", "", std::nullopt, root + "/kits", root + "/kits"},
        {"the cancel kept it; a new answer moves it", "", root + "/scans/a.png", root + "/kits", root + "/scans"},
        {"a folder of its own wins", root + "/gone", root + "/gone/b.csv", root + "/gone", root + "/gone"},
    };
    for (const auto& s : steps) {
        r = dialogs.show(ask(s.folder), keep);
        EXPECT_EQ(folderAsked(), s.starts) << s.name;
        dialogs.answer(s.answer);
        EXPECT_EQ(dialogs.lastFolder(), s.remembered) << s.name;
    }
    // A folder removed since is not offered.
    ASSERT_TRUE(QDir(root + "/gone").removeRecursively());
    r = dialogs.show(ask(), keep);
    EXPECT_EQ(folderAsked(), "");
    dialogs.answer(std::nullopt);

    // Several files: the first one's folder.
    QStringList many;
    r = dialogs.openSeveral(ask(), [&](QStringList paths) { many = std::move(paths); });
    EXPECT_EQ(folderAsked(), "");
    dialogs.answerMany({root + "/scans/1.png", root + "/kits/2.png"});
    EXPECT_EQ(many.size(), 2);
    EXPECT_EQ(dialogs.lastFolder(), root + "/scans");
    r = dialogs.openSeveral(ask(), [&](QStringList paths) { many = std::move(paths); });
    EXPECT_EQ(folderAsked(), root + "/scans");
    dialogs.answerMany({});
    EXPECT_EQ(dialogs.lastFolder(), root + "/scans");
}

}  // namespace save_dialog_test
