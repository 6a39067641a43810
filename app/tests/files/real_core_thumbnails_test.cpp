// The file grid over the real libtambrel: three pictures imported into a
// local bucket show their own thumbnails, fetched with one "thumbnail"
// command each however often the tiles are built. The core starts once
// per process, so the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <atomic>
#include <gtest/gtest.h>

#include "core.hpp"
#include "file_importer.hpp"
#include "file_records.hpp"
#include "files_model.hpp"
#include "kit_scene.hpp"
#include "media_fixtures.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"
#include "thumbnails.hpp"

namespace real_core_thumbnails_test {

using tb::app::Core;
using tb::app::CoreFunctions;
using tb::app::FilesModel;
using tb::app::ImportItem;
using tb::app::Thumbnails;
using tb::app::VaultFile;
using tb::testing::MediaFixtures;
namespace FileImporter = tb::app::FileImporter;

using tb::testing::call;

namespace {

std::atomic<int> thumbnail_calls{0};
decltype(&tb_call) real_call = nullptr;

// tb_call as the gateway sends it, counting the "thumbnail" commands.
char* counting_call(const char* request) noexcept {
    const auto doc = QJsonDocument::fromJson(QByteArray(request));
    if (doc.object().value("method") == QLatin1String("thumbnail")) ++thumbnail_calls;
    return real_call(request);
}

}  // namespace

TEST(RealCoreThumbnails, ImportedPicturesShowTheirThumbnails) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!MediaFixtures::available()) GTEST_SKIP() << "ffmpeg and exiftool are not installed";
    MediaFixtures fixtures;
    ASSERT_TRUE(Core::start().has_value());
    CoreFunctions counting = tb::app::core_functions();
    real_call = counting.call;
    counting.call = counting_call;
    const CoreFunctions previous = tb::app::set_core_functions(counting);
    call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}});
    const QJsonObject created = call("create_bucket", {{"name", "Photos"}, {"kind", "local"}}).toObject();
    const QString bucket = created.value("id").toString();
    ASSERT_FALSE(bucket.isEmpty());
    for (const char* name : {"upright.jpg", "turned.jpg", "plain.png"}) {
        const QUrl url = QUrl::fromLocalFile(fixtures.path(name));
        const auto done = tb::testing::waitFor(FileImporter::importOne(ImportItem{url, name}, bucket, std::nullopt));
        ASSERT_TRUE(done.has_value()) << name << ": " << done.error().message.toStdString();
    }
    QList<VaultFile> files;
    for (const QJsonValue& f : call("list_files", {{"bucket", bucket}}).toArray())
        if (auto file = VaultFile::from(f.toObject())) files << *file;
    ASSERT_EQ(files.size(), 3);
    auto& model = FilesModel::shared();
    model.setBuckets({*tb::app::FileBucket::from({{"id", bucket}, {"name", "Photos"}, {"role", "owner"}})});
    model.setFiles({{bucket, files}});
    Thumbnails::shared().clear();
    {
        tb::testing::Scene s(R"(
FileGrid {
    objectName: "grid"
    width: 282; height: 284
    bucket: FilesModel.buckets[0]
    list: FilesModel.files[FilesModel.buckets[0].id]
}
)", {282, 284});
        ASSERT_TRUE(s.window) << s.error.toStdString();
        auto tiles = tb::testing::Scene::all(s.window->contentItem(), "fileTile");
        ASSERT_EQ(tiles.size(), 3);
        ASSERT_TRUE(tb::testing::until([&] {
            for (auto* tile : tiles)
                if (!tile->property("hasImage").toBool()) return false;
            return true;
        }));
        // The grid built again over the same files: no command more.
        model.setFiles({{bucket, {files[2], files[0], files[1]}}});
        QCoreApplication::processEvents();
        EXPECT_EQ(tb::testing::shoot(*s.window, "file-grid", "real_core_three_pictures", {282, 284}), "");
    }
    // The window's textures go on later turns; the child exits right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    EXPECT_EQ(thumbnail_calls.load(), 3);
    for (const VaultFile& f : files) EXPECT_TRUE(Thumbnails::shared().cached(bucket, f.id)) << f.name.toStdString();
    model.setFiles({});
    model.setBuckets({});
    Thumbnails::shared().clear();
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
    tb::app::set_core_functions(previous);
}

}  // namespace real_core_thumbnails_test
