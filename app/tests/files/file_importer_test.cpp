// The file importer on the fake core: the exact "import_file" parameters
// for real pictures, films and sound made at test time, the thumbnails'
// pictures, and a failing command.
#include "file_importer.hpp"
#include "task_wait.hpp"

#include <QCoroTask>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "clock.hpp"
#include "core.hpp"
#include "fake_core.hpp"
#include "media_fixtures.hpp"
#include "screenshot.hpp"

namespace file_importer_test {

using tb::app::AppError;
using tb::app::Core;
using tb::app::ImportItem;
using tb::app::ManualClock;
using tb::testing::FakeCore;
using tb::testing::MediaFixtures;
namespace FileImporter = tb::app::FileImporter;

const QString modified = QStringLiteral("2021-03-04T05:06:07Z");

// The zone of local wall times for the life of the object.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedZone() {
        if (had_) qputenv("TZ", previous_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray previous_;
    bool had_;
};

class FileImporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (MediaFixtures::available()) fixtures = new MediaFixtures;
    }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override {
        if (!fixtures) GTEST_SKIP() << "ffmpeg and exiftool are not installed";
        fake.fallback("import_file", FakeCore::Reply::ok(QJsonObject{{"id", "01HZX"}}));
    }

    ImportItem item(const QString& name) const { return {QUrl::fromLocalFile(fixtures->path(name)), name}; }

    // The parameters of the import of one fixture.
    QJsonObject sent(const QString& name, std::optional<QString> album = std::nullopt) {
        const auto done = tb::testing::waitFor(FileImporter::importOne(item(name), "B1", album, clock));
        EXPECT_TRUE(done.has_value()) << name.toStdString();
        const auto calls = fake.calls();
        if (calls.empty()) return {};
        EXPECT_EQ(calls.back().method, "import_file");
        request = calls.back().request;
        return calls.back().params.toObject();
    }

    static inline MediaFixtures* fixtures = nullptr;
    FakeCore fake;
    QByteArray request;  // of the last import
    ManualClock clock;
};

QImage thumbnail_of(const QJsonObject& params) {
    const QByteArray text = params.value("thumb").toString().toLatin1();
    return QImage::fromData(QByteArray::fromBase64(text, QByteArray::Base64UrlEncoding), "JPEG");
}

enum class Tint { Red, Green, Blue, Other };

Tint tint(QRgb pixel) {
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    if (r > 180 && g < 70 && b < 70) return Tint::Red;
    if (g > 90 && r < 60 && b < 60) return Tint::Green;
    if (b > 180 && r < 70 && g < 70) return Tint::Blue;
    return Tint::Other;
}

TEST_F(FileImporterTest, SendsTheFactsOfEachFile) {
    struct Case {
        const char* file;
        std::optional<QString> mime;
        std::optional<int> width, height;
        std::optional<qint64> duration;
        QSize thumb;  // empty: no "thumb"
        QString taken = modified;
    };
    const Case cases[] = {
        {"upright.jpg", "image/jpeg", 4032, 3024, {}, {400, 300}},
        {"turned.jpg", "image/jpeg", 3024, 4032, {}, {300, 400}, "2024-05-01T18:30:00Z"},
        {"PHOTO.JPG", "image/jpeg", 4032, 3024, {}, {400, 300}},
        {"Café 100% #1.jpg", "image/jpeg", 4032, 3024, {}, {400, 300}},
        {"plain.png", "image/png", 640, 480, {}, {400, 300}},
        {"plain.webp", "image/webp", 640, 480, {}, {400, 300}},
        // A picture under a name that says nothing, or something unknown.
        {"notes", {}, {}, {}, {}, {}},
        {"upright.unknownext", {}, {}, {}, {}, {}},
        {"broken.jpg", "image/jpeg", {}, {}, {}, {}},
        {"ten.mp4", "video/mp4", 320, 240, 10000, {320, 240}},
        {"short.mp4", "video/mp4", 320, 240, 1200, {320, 240}},
        {"turned.mp4", "video/mp4", 240, 320, 2000, {240, 320}},
        {"unknown-length.mkv", "video/x-matroska", 320, 240, {}, {320, 240}},
        {"tone.wav", "audio/x-wav", {}, {}, 2500, {}},
        {"cover.m4a", "audio/mp4", {}, {}, 2000, {}},
        // A list that names the ten-second film, under a film's name: that
        // film's facts would come from another file.
        {"joined.mp4", "video/mp4", {}, {}, {}, {}},
        // No file, so no modification time either: the clock's time.
        {"gone.jpg", "image/jpeg", {}, {}, {}, {}, "2023-11-14T22:13:20Z"},
    };
    // The path sent is the URL's, decoded.
    EXPECT_TRUE(QUrl::fromLocalFile(fixtures->path(QString::fromUtf8("Café 100% #1.jpg")))
                    .toEncoded()
                    .endsWith("/Caf%C3%A9%20100%25%20%231.jpg"));
    // UTC, so the capture time reads as written.
    ScopedZone zone("UTC");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromUtf8(c.file);
        QJsonObject params = sent(file);
        const QImage thumb = thumbnail_of(params);
        EXPECT_EQ(params.contains("thumb"), !c.thumb.isEmpty());
        if (!c.thumb.isEmpty()) {
            EXPECT_EQ(thumb.size(), c.thumb);
        }
        params.remove("thumb");

        QJsonObject expected{
            {"bucket", "B1"}, {"path", fixtures->path(file)}, {"name", file}, {"taken_at", c.taken}};
        if (c.mime) expected.insert("mime", *c.mime);
        if (c.width) expected.insert("width", *c.width);
        if (c.height) expected.insert("height", *c.height);
        if (c.duration) expected.insert("duration_ms", *c.duration);
        EXPECT_EQ(params, expected);
        // Whole numbers in the request's text.
        for (const char* whole : {"width", "height", "duration_ms"}) {
            const QRegularExpression integer(QStringLiteral("\"%1\":[0-9]+[,}]").arg(whole));
            if (params.contains(whole)) {
                EXPECT_TRUE(integer.match(QString::fromUtf8(request)).hasMatch()) << request.toStdString();
            }
        }
    }
}

TEST_F(FileImporterTest, AlbumIsSentWhenGiven) {
    struct Case {
        std::optional<QString> album;
    };
    for (const Case& c : {Case{}, Case{QString("")}, Case{QString("Trip")}}) {
        const QJsonObject params = sent("notes", c.album);
        EXPECT_EQ(params.contains("album"), c.album.has_value());
        if (c.album) {
            EXPECT_TRUE(params.value("album").isString());
            EXPECT_EQ(params.value("album").toString(), *c.album);
        }
    }
}

TEST_F(FileImporterTest, CaptureTimeIsAWallTimeOfThisComputersZone) {
    const std::pair<const char*, const char*> cases[] = {
        {"Etc/GMT-2", "2024-05-01T16:30:00Z"},  // two hours east of UTC
        {"UTC", "2024-05-01T18:30:00Z"},
        {"America/New_York", "2024-05-01T22:30:00Z"},  // summer time, four hours west
    };
    for (const auto& [name, taken] : cases) {
        ScopedZone zone(name);
        EXPECT_EQ(sent("turned.jpg").value("taken_at").toString(), taken) << name;
        // The modification time is an instant, the same in every zone.
        EXPECT_EQ(sent("upright.jpg").value("taken_at").toString(), modified) << name;
    }
}

TEST_F(FileImporterTest, ThumbnailsShowWhatThePlayerShows) {
    struct Case {
        const char* file;
        const char* shot;
        QPoint at;
        Tint expected;
    };
    // Stored red above blue: upright the top is red, turned a quarter
    // clockwise the right half is, and the left half blue.
    const Case cases[] = {
        {"upright.jpg", "upright-photo", {200, 75}, Tint::Red},
        {"upright.jpg", "upright-photo", {200, 225}, Tint::Blue},
        {"turned.jpg", "orientation-6-photo", {225, 200}, Tint::Red},
        {"turned.jpg", "orientation-6-photo", {75, 200}, Tint::Blue},
        {"turned.mp4", "turned-film", {180, 160}, Tint::Red},
        {"turned.mp4", "turned-film", {60, 160}, Tint::Blue},
        // Red, then green from 1 s, blue from 2 s: the frame at 1 s, not at
        // half the play time.
        {"ten.mp4", "ten-second-film", {160, 120}, Tint::Green},
        // Red, then green from 0.6 s: the frame at half the play time.
        {"short.mp4", "short-film", {160, 120}, Tint::Green},
        // Red, then green from 0.5 s, and no duration: the first frame.
        {"unknown-length.mkv", "unknown-length-film", {160, 120}, Tint::Red},
        {"plain.png", "png", {0, 0}, Tint::Other},
        {"plain.webp", "webp", {0, 0}, Tint::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QJsonObject params = sent(c.file);
        const QString text = params.value("thumb").toString();
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains('+') || text.contains('/') || text.contains('='));
        const QByteArray jpeg = QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
        EXPECT_TRUE(jpeg.startsWith("\xff\xd8\xff"));
        const QImage thumb = QImage::fromData(jpeg, "JPEG");
        ASSERT_FALSE(thumb.isNull());
        EXPECT_LE(std::max(thumb.width(), thumb.height()), 400);
        if (c.expected != Tint::Other) {
            EXPECT_EQ(tint(thumb.pixel(c.at)), c.expected) << c.at.x() << "," << c.at.y();
        }
        const QString shot = tb::testing::screenshot_path("file-importer", c.shot);
        QDir().mkpath(QFileInfo(shot).absolutePath());
        EXPECT_TRUE(thumb.save(shot)) << shot.toStdString();
    }
}

TEST_F(FileImporterTest, ThumbnailTextIsBase64UrlWithoutPadding) {
    // The photo's JPEG in standard Base64 holds "+" or "/" (and "=" unless
    // its length is a multiple of 3): the text sent spells them otherwise.
    const QString text = sent("plain.png").value("thumb").toString();
    const QByteArray jpeg = QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray standard = jpeg.toBase64();
    EXPECT_TRUE(standard.contains('+') || standard.contains('/'));
    QByteArray expected = standard;
    expected.replace('+', '-').replace('/', '_').replace("=", "");
    EXPECT_EQ(text.toLatin1(), expected);
}

TEST_F(FileImporterTest, AFailedCommandComesBackAsTheGatewaysError) {
    const auto reply = FakeCore::Reply::fail("this bucket was shared with you read-only", "read_only");
    fake.reply("probe", reply);
    const auto direct = tb::testing::waitFor(Core::call("probe"));
    ASSERT_FALSE(direct.has_value());
    fake.reply("import_file", reply);
    const auto done = tb::testing::waitFor(FileImporter::importOne(item("notes"), "B1", std::nullopt, clock));
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), direct.error());
    EXPECT_EQ(done.error().raw, "this bucket was shared with you read-only");
}

TEST_F(FileImporterTest, DescribeNeedsNoCore) {
    const auto info = tb::testing::waitFor(FileImporter::describe(QUrl::fromLocalFile(fixtures->path("turned.jpg"))));
    EXPECT_EQ(info.mime, "image/jpeg");
    EXPECT_EQ(info.width, 3024);
    EXPECT_EQ(info.height, 4032);
    EXPECT_TRUE(info.thumb.has_value());
    EXPECT_TRUE(fake.calls().empty());
    // Not a file on this computer: nothing to find.
    EXPECT_EQ(tb::testing::waitFor(FileImporter::describe(QUrl("https://example.com/a.jpg"))), FileImporter::Info{});
}

}  // namespace file_importer_test
