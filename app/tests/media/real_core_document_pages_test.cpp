// The decrypted document page over the real libtambrel: a JPEG, a PDF and
// a ".md" file imported into a local bucket open in their pages. The core
// starts once per process, so the case runs in a process of its own.
#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <gtest/gtest.h>

#include "core.hpp"
#include "decrypted_page.hpp"
#include "file_importer.hpp"
#include "file_records.hpp"
#include "made_files.hpp"
#include "media_fixtures.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"

namespace real_core_document_pages_test {

using tb::app::Core;
using tb::app::DecryptedPage;
using tb::app::ImportItem;
using tb::app::VaultFile;
using tb::testing::MediaFixtures;
namespace FileImporter = tb::app::FileImporter;

using tb::testing::call;

namespace {

// Imports a JPEG, a PDF and a Markdown file through the real core and opens each one in a
// DecryptedPage to see what it shows. The steps depend on each other: the core starts, a vault and
// a bucket are made, the files are imported, and the listing then supplies the records that the
// pages need. The PDF and the notes are written to the fixtures' folder by a helper whose
// assertions end only the helper itself, not the test that calls it.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST(RealCoreDocumentPages, ImportedFilesOpenInTheirPages) {
    // True in the process that handed the case to a child, which then has nothing left to do; the
    // rest runs in the child.
    if (tb::testing::ran_in_child_process()) return;
    // Counting begins before the first call to the core, so that the settling at the end knows of
    // all of them.
    tb::testing::CoreCalls::count();
    if (!MediaFixtures::available()) GTEST_SKIP() << "ffmpeg and exiftool are not installed";
    MediaFixtures fixtures;
    ASSERT_TRUE(Core::start().has_value());
    call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}});
    const QString bucket = call("create_bucket", {{"name", "Papers"}, {"kind", "local"}}).toObject().value("id").toString();
    ASSERT_FALSE(bucket.isEmpty());
    const QString lease = fixtures.dir() + "/Lease.pdf", notes = fixtures.dir() + "/notes.md";
    write(lease, tb::testing::pdf_pages({"Lease", "Signatures"}));
    // The two escaped bytes are "é" in UTF-8, which checks that the text is decoded properly on
    // its way to the page.
    const QByteArray markdown("# Notes\n\n- caf\xc3\xa9\n- second line\n");
    write(notes, markdown);
    const std::pair<QString, QString> imports[] = {
        {fixtures.path("upright.jpg"), "upright.jpg"}, {lease, "Lease.pdf"}, {notes, "notes.md"}};
    // One import at a time, each awaited, so a failure names its file.
    for (const auto& [path, name] : imports) {
        const auto done = tb::testing::waitFor(
            FileImporter::importOne(ImportItem{QUrl::fromLocalFile(path), name}, bucket, std::nullopt));
        ASSERT_TRUE(done.has_value()) << name.toStdString() << ": " << done.error().message.toStdString();
    }
    // Keyed by name. A record that cannot be read is left out, so the count of three below also
    // proves that each one was understood.
    QMap<QString, VaultFile> files;
    for (const QJsonValue& f : call("list_files", {{"bucket", bucket}}).toArray())
        if (auto file = VaultFile::from(f.toObject())) files.insert(file->name, *file);
    ASSERT_EQ(files.size(), 3);
    tb::app::Thumbnails::shared().clear();
    const std::pair<const char*, DecryptedPage::Shows> cases[] = {
        {"upright.jpg", DecryptedPage::Shows::Picture},
        {"Lease.pdf", DecryptedPage::Shows::Document},
        {"notes.md", DecryptedPage::Shows::Text},
    };
    for (const auto& [name, shows] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(files.contains(name));
        // A new page for each file, so nothing shown for one can carry over to the next.
        DecryptedPage page;
        page.setBucket(bucket);
        page.setFile(files[name]);
        // Waits for both: the page has stopped running and has something other than Loading to
        // show.
        ASSERT_TRUE(
            tb::testing::until([&] { return !page.running() && page.shows() != DecryptedPage::Shows::Loading; }));
        EXPECT_EQ(page.shows(), shows);
        if (shows == DecryptedPage::Shows::Picture)
            EXPECT_EQ(page.image().size(), QImageReader(fixtures.path("upright.jpg")).size());
        // The PDF was made from two titles, one page each, so two pages must be counted.
        if (shows == DecryptedPage::Shows::Document) EXPECT_EQ(page.pdf()->pageCount(), 2);
        // The page holds the text in blocks. Joined with line breaks they must give back the
        // source exactly, the "#" and the dashes included, so the Markdown is shown as written.
        if (shows == DecryptedPage::Shows::Text) EXPECT_EQ(page.textBlocks().join('\n'), QString::fromUtf8(markdown));
    }
    tb::app::Thumbnails::shared().clear();
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_document_pages_test
