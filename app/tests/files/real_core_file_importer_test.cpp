// The file importer over the real libtambrel, on a bucket in a folder of
// the data directory: what was sent is what the bucket lists, and the
// stored thumbnail is the one sent. The core starts once per process, so
// the case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <gtest/gtest.h>

#include "core.hpp"
#include "file_importer.hpp"
#include "media_fixtures.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "task_wait.hpp"

namespace real_core_file_importer_test {

using tb::app::Core;
using tb::app::ImportItem;
using tb::testing::MediaFixtures;
namespace FileImporter = tb::app::FileImporter;

using tb::testing::call;

namespace {

}  // namespace

TEST(RealCoreFileImporter, TheBucketKeepsWhatWasSent) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!MediaFixtures::available()) GTEST_SKIP() << "ffmpeg and exiftool are not installed";
    MediaFixtures fixtures;
    ASSERT_TRUE(Core::start().has_value());
    call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}});
    const QString bucket = call("create_bucket", {{"name", "Photos"}, {"kind", "local"}}).toObject().value("id").toString();
    ASSERT_FALSE(bucket.isEmpty());

    struct Case {
        const char* file;
        std::optional<QString> album;
    };
    for (const Case& c : {Case{"turned.jpg", QString("Trip")}, Case{"ten.mp4", std::nullopt}}) {
        SCOPED_TRACE(c.file);
        const QUrl url = QUrl::fromLocalFile(fixtures.path(c.file));
        const auto info = tb::testing::waitFor(FileImporter::describe(url));
        ASSERT_TRUE(info.thumb && info.width && info.height);
        const QJsonObject sent = FileImporter::importParams(ImportItem{url, c.file}, bucket, c.album, info, {});
        const auto done = tb::testing::waitFor(FileImporter::importOne(ImportItem{url, c.file}, bucket, c.album));
        ASSERT_TRUE(done.has_value()) << done.error().message.toStdString();

        QJsonObject listed;
        for (const QJsonValue& f : call("list_files", {{"bucket", bucket}}).toArray())
            if (f.toObject().value("name") == QLatin1String(c.file)) listed = f.toObject();
        ASSERT_FALSE(listed.isEmpty());
        for (const char* key : {"mime", "width", "height", "duration_ms", "taken_at"})
            EXPECT_EQ(listed.value(key), sent.contains(key) ? sent.value(key) : QJsonValue(QJsonValue::Null)) << key;
        EXPECT_EQ(listed.value("album"), c.album ? QJsonValue(*c.album) : QJsonValue(QJsonValue::Null));
        EXPECT_EQ(listed.value("has_thumb"), QJsonValue(true));

        const QJsonValue thumb = call("thumbnail", {{"bucket", bucket}, {"file", listed.value("id")}});
        const QByteArray stored =
            QByteArray::fromBase64(thumb.toObject().value("data").toString().toLatin1(), QByteArray::Base64UrlEncoding);
        EXPECT_EQ(stored, *info.thumb);
    }
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_file_importer_test
