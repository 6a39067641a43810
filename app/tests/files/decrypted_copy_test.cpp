// Saving a decrypted copy: the export, the save dialog with the copy's
// name, the move to the chosen path and the copy's folder deleted in every
// outcome, the helper going first included.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "decrypted_copy.hpp"
#include "export_folder.hpp"
#include "fake_save_dialogs.hpp"
#include "files_model.hpp"
#include "model_harness.hpp"

namespace decrypted_copy_test {

using tb::app::DecryptedCopy;
using tb::app::FilesModel;
using tb::app::VaultFile;
using tb::testing::FakeCore;
using tb::testing::FakeSaveDialogs;
using tb::testing::Harness;
using Reply = FakeCore::Reply;

namespace {

// A files model on the fake core with its copies under a cache folder of
// the test's own.
struct Copies {
    Harness h;
    tb::testing::TempDir home, out;
    QByteArray previous = qgetenv("XDG_CACHE_HOME");
    FakeSaveDialogs dialogs;
    VaultFile file = *VaultFile::from({{"id", "F"}, {"name", "Trip.mov"}});
    const QByteArray bytes = QByteArray("decrypted film bytes ").repeated(1000);

    Copies() {
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(home.path().string()));
        FilesModel::shared().bind(h.model.get(), &tb::testing::test_clock());
        h.fake.file("b", "F", bytes);
    }
    ~Copies() {
        FilesModel::shared().bind(nullptr, nullptr);
        qputenv("XDG_CACHE_HOME", previous);
    }
    QString outPath(const char* name) const { return QString::fromStdString((out.path() / name).string()); }
    // Copy folders left under the root.
    QStringList folders() const {
        return QDir(tb::app::exports::root() + "/tambrel-export").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
};

}  // namespace

TEST(DecryptedCopy, TheChosenPathGetsTheExportAndTheFolderGoes) {
    Copies c;
    DecryptedCopy copy;
    QSignalSpy done(&copy, &DecryptedCopy::done);
    copy.save(c.file, "b");
    ASSERT_TRUE(Harness::settle([&] { return c.dialogs.showing(); }));
    EXPECT_EQ(c.dialogs.asked, QStringList{"Trip.mov"});
    EXPECT_TRUE(copy.busy());
    EXPECT_EQ(c.folders().size(), 1);
    c.dialogs.answer(c.outPath("chosen.mov"));
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(copy.busy());
    EXPECT_EQ(Copies::read(c.outPath("chosen.mov")), c.bytes);
    EXPECT_TRUE(c.folders().isEmpty());
    EXPECT_EQ(c.h.model->error().value_or("(none)"), "(none)");
}

TEST(DecryptedCopy, CancellingOrAFailedMoveOnlyDeletesTheCopy) {
    for (const char* how : {"cancel", "no such folder"}) {
        Copies c;
        DecryptedCopy copy;
        copy.save(c.file, "b");
        ASSERT_TRUE(Harness::settle([&] { return c.dialogs.showing(); })) << how;
        const QString waiting = copy.waiting();
        EXPECT_TRUE(QFileInfo::exists(waiting));
        if (QString(how) == "cancel") c.dialogs.answer(std::nullopt);
        else c.dialogs.answer(c.outPath("missing/chosen.mov"));
        EXPECT_FALSE(QFileInfo::exists(waiting)) << how;
        EXPECT_TRUE(c.folders().isEmpty()) << how;
        EXPECT_TRUE(QDir(QString::fromStdString(c.out.path().string())).isEmpty()) << how;
        // A failed move is said, not passed over.
        EXPECT_EQ(c.h.model->error().has_value(), QString(how) != "cancel") << how;
    }
}

TEST(DecryptedCopy, GoingWithTheDialogOpenDeletesTheCopy) {
    Copies c;
    auto copy = std::make_unique<DecryptedCopy>();
    copy->save(c.file, "b");
    ASSERT_TRUE(Harness::settle([&] { return c.dialogs.showing(); }));
    copy.reset();
    EXPECT_EQ(c.dialogs.closedUnanswered, 1);
    EXPECT_TRUE(c.folders().isEmpty());

    // Gone while the export still runs: the copy that arrives is deleted.
    c.h.fake.reply("export_file", Reply::ok().hold());
    copy = std::make_unique<DecryptedCopy>();
    copy->save(c.file, "b");
    ASSERT_TRUE(c.h.fake.waitHeld(1));
    copy.reset();
    c.h.fake.release();
    EXPECT_TRUE(Harness::settle([&] { return c.folders().isEmpty(); }));
    EXPECT_EQ(c.dialogs.asked.size(), 1);
}

TEST(DecryptedCopy, AFailedExportShowsTheErrorAndNoDialog) {
    Copies c;
    DecryptedCopy copy;
    QSignalSpy done(&copy, &DecryptedCopy::done);
    c.h.fake.reply("export_file", Reply::fail("io error: disk full"));
    copy.save(c.file, "b");
    ASSERT_TRUE(Harness::settle([&] { return done.count() == 1; }));
    EXPECT_TRUE(c.dialogs.asked.isEmpty());
    EXPECT_TRUE(c.h.model->error().has_value());
    EXPECT_FALSE(copy.busy());
}

// Across file systems the copy is written out and the original removed;
// the folder here is on a tmpfs when /dev/shm is one.
TEST(DecryptedCopy, MovesAcrossFileSystems) {
    tb::testing::TempDir here;
    const QString from = QString::fromStdString((here.path() / "copy.bin").string());
    QFile f(from);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(300 * 1024, 'x'));
    f.close();
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &a), 0);
    if (::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) GTEST_SKIP() << "no second file system";
    const QString to = QStringLiteral("/dev/shm/tambrel-move-test-%1").arg(::getpid());
    auto moved = tb::app::move_file(from, to);
    ASSERT_TRUE(moved) << moved.error().message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(Copies::read(to), QByteArray(300 * 1024, 'x'));
    QFile::remove(to);
    // A target that cannot be written leaves the original.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(tb::app::move_file(from, "/dev/shm/no/such/folder/x"));
    EXPECT_TRUE(QFileInfo::exists(from));
}

}  // namespace decrypted_copy_test
