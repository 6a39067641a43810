// The "tambrel-media" source over the real libtambrel: a film imported
// into a local bucket plays to the end through the element, and the
// element's bytes are the imported ones. glib's headers come before Qt's.
#include <gst/gst.h>

#include <QCoroTask>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "file_importer.hpp"
#include "files_model.hpp"
#include "gst_run.hpp"
#include "media_fixtures.hpp"
#include "media_source.hpp"
#include "media_stream.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "real_core_calls.hpp"

namespace real_core_media_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::FilesModel;
using tb::app::ImportItem;
namespace media = tb::app::media;

// Imports a film through the real core and reads it back twice through the app's GStreamer source
// element. The first run decodes it to the end, the second copies the element's raw output into a
// file that must equal the original. Before that, the core is started, a vault created and the
// shared files model bound to a local AppModel, in this order, since the import goes through that
// model. The model is unbound again before the AppModel goes out of scope.
TEST(RealCoreMedia, AnImportedFilmPlaysThroughTheElementByteForByte) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    tb::testing::MediaFixtures fixtures;
    if (!tb::testing::MediaFixtures::available()) GTEST_SKIP() << "no ffmpeg or exiftool";
    const QString source = fixtures.path("short.mp4");
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The original is read whole up front and must not be empty, or the comparison at the end
    // would prove nothing.
    const QByteArray bytes = original.readAll();
    ASSERT_FALSE(bytes.isEmpty());

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    FilesModel& files = FilesModel::shared();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    files.bind(&model, &tb::testing::test_clock());
    auto created = tb::testing::waitFor(files.create("Films", "local", std::nullopt));
    // Two layers are checked: the call must not have failed, and it must have returned a bucket.
    ASSERT_TRUE(created && *created);
    const QString bucket = (**created).id;
    tb::testing::waitFor(
        files.importFiles({ImportItem{QUrl::fromLocalFile(source), "short.mp4"}}, bucket, std::nullopt));
    // The files are loaded again from the core, so the record used below is the one it stored.
    // Exactly one is expected, and index 0 is read after this check.
    tb::testing::waitFor(files.loadFiles(bucket));
    ASSERT_EQ(files.files().value(bucket).size(), 1);

    ASSERT_TRUE(media::registerSource());
    auto asset = tb::testing::waitFor(tb::app::DecryptingLoader::asset(bucket, files.files().value(bucket)[0]));
    ASSERT_TRUE(asset) << asset.error().message.toStdString();
    // Fully encoded, because GStreamer takes the address as plain text.
    const std::string uri = asset->url.toString(QUrl::FullyEncoded).toStdString();
    const auto played = tb::testing::run(tb::testing::decoding(asset->url));
    EXPECT_TRUE(played.ended) << played.error;

    tb::testing::TempDir dir;
    const std::string out = (dir.path() / "out.mp4").string();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    // GStreamer chooses the element by the address's scheme. The type name checked below shows
    // that the app's own source was chosen.
    GstElement* src = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, nullptr);
    ASSERT_TRUE(src);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(src), "TbMediaSrc");
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    g_object_set(sink, "location", out.c_str(), nullptr);
    // The pipeline takes over both elements here, so they are not released separately.
    gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
    // Source and file sink are linked with no decoder between them, so the file receives the bytes
    // just as the element hands them out.
    ASSERT_TRUE(gst_element_link(src, sink));
    const auto copied = tb::testing::run(pipeline);
    EXPECT_TRUE(copied.ended) << copied.error;
    QFile written(QString::fromStdString(out));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Compared as a plain truth value, so a mismatch does not print the whole film into the test
    // log.
    EXPECT_TRUE(written.readAll() == bytes);
    files.bind(nullptr, nullptr);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_media_test
