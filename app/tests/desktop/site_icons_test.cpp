// Website icons: the load queue on a fetcher the test answers, the HTTPS
// fetcher against the loopback TLS server (as a.example and b.example), the
// disk cache with its week-long markers, clearing while loads run, and rows
// showing a fetched icon.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

#include "app_model.hpp"
#include "appearance.hpp"
#include "clock.hpp"
#include "entry_fixtures.hpp"
#include "kit_scene.hpp"
#include "model_harness.hpp"
#include "offline_fetcher.hpp"
#include "screenshot.hpp"
#include "settings.hpp"
#include "site_icon_fetch.hpp"
#include "site_icons.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "testing.hpp"

namespace site_icons_test {

using namespace std::chrono_literals;
using tb::app::Clock;
using tb::app::ManualClock;
using tb::app::Settings;
using tb::app::SiteIcons;
using tb::app::site_icons::decode;
using tb::app::site_icons::Fetched;
using tb::app::site_icons::Fetcher;
using tb::app::site_icons::HttpsFetcher;
using tb::app::site_icons::max_body;
using tb::app::site_icons::normalized;
using tb::app::site_icons::Outcome;
using tb::testing::Reply;
using tb::testing::TestServer;
using tb::testing::until;

namespace {

QByteArray png_of(int width, int height, QColor colour = QColor(40, 110, 220)) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(width * 0.3, height * 0.3, width * 0.4, height * 0.4));
    p.end();
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

// A valid PNG made exactly `size` bytes long by trailing bytes after its end.
QByteArray padded_png(qsizetype size) {
    QByteArray bytes = png_of(32, 32);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

void put16(QByteArray& out, quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); }
void put32(QByteArray& out, quint32 v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// An ICO file holding a 32-bit bitmap of each side, in that order.
QByteArray ico_of(std::initializer_list<int> sides) {
    std::vector<QByteArray> images;
    for (int side : sides) {
        QByteArray dib;
        put32(dib, 40), put32(dib, quint32(side)), put32(dib, quint32(side * 2));
        put16(dib, 1), put16(dib, 32);
        for (int i = 0; i < 6; ++i) put32(dib, 0);
        for (int i = 0; i < side * side; ++i) dib.append("\xdc\x6e\x28\xff", 4);  // opaque, BGRA
        const int mask_row = ((side + 31) / 32) * 4;
        dib.append(QByteArray(mask_row * side, '\0'));
        images.push_back(dib);
    }
    QByteArray ico;
    put16(ico, 0), put16(ico, 1), put16(ico, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    auto side = sides.begin();
    for (const QByteArray& dib : images) {
        ico.append(char(*side)).append(char(*side)).append('\0').append('\0');
        put16(ico, 1), put16(ico, 32), put32(ico, quint32(dib.size())), put32(ico, offset);
        offset += quint32(dib.size());
        ++side;
    }
    for (const QByteArray& dib : images) ico.append(dib);
    return ico;
}

QSize size_of(const QByteArray& bytes) {
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    return QImageReader(&in).size();
}

QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// XDG_CACHE_HOME in a folder of the test's own.
struct CacheHome {
    tb::testing::TempDir dir;
    QByteArray previous = qgetenv("XDG_CACHE_HOME");
    CacheHome() { qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(dir.path().string())); }
    ~CacheHome() { qputenv("XDG_CACHE_HOME", previous); }
    static QString stem(const QString& host) { return SiteIcons::directory() + '/' + SiteIcons::fileName(host); }
};

// A fetcher whose every fetch waits until the test answers its host.
class HeldFetcher final : public Fetcher {
public:
    Fetched fetch(const QString& host) override {
        std::unique_lock lock(m_);
        started_ << host;
        changed_.notify_all();
        if (!changed_.wait_for(lock, tb::testing::wait_limit, [&] { return answers_.count(host) > 0; })) return {};
        Fetched answer = answers_[host];
        answers_.erase(host);
        return answer;
    }
    void answer(const QString& host, Fetched fetched) {
        std::lock_guard lock(m_);
        answers_[host] = std::move(fetched);
        changed_.notify_all();
    }
    QStringList started() const {
        std::lock_guard lock(m_);
        return started_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable changed_;
    QStringList started_;
    std::map<QString, Fetched> answers_;
};

struct Store {
    tb::testing::TempDir dir;
    Settings settings{QString::fromStdString((dir.path() / "settings.json").string()), nullptr};
};

// The loopback TLS server as a.example and b.example, and fetchers that
// trust its certificate and reach it through connect-to lines.
struct Sites {
    TestServer server{TestServer::Options{.tls = true, .dns_names = {"a.example", "b.example"}}};
    tb::testing::TempDir dir;
    QString ca = QString::fromStdString((dir.path() / "ca.pem").string());

    Sites() { std::ofstream(ca.toStdString()) << server.certificate_pem(); }

    HttpsFetcher::Seams seams(std::chrono::milliseconds limit = 6s, bool trusted = true) const {
        const QString port = QString::number(server.port());
        return {trusted ? ca : QString(),
                {"a.example:443:127.0.0.1:" + port, "b.example:443:127.0.0.1:" + port},
                limit};
    }
    std::shared_ptr<HttpsFetcher> fetcher(std::chrono::milliseconds limit = 6s, bool trusted = true) const {
        return std::make_shared<HttpsFetcher>(seams(limit, trusted));
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.target);
        return out;
    }
    static Reply image(QByteArray body, std::string type = "image/png") {
        return Reply{.status = 200, .body = body.toStdString(), .content_type = std::move(type)};
    }
    static Reply redirect(std::string to) {
        return Reply{.status = 302, .body = "moved", .content_type = "text/plain", .headers = {{"Location", std::move(to)}}};
    }
};

// Requests the host and waits until every load has ended.
void load(SiteIcons& icons, const QString& host) {
    icons.request(host);
    ASSERT_TRUE(until([&] { return icons.running() == 0 && icons.queue().isEmpty(); }));
}

}  // namespace

TEST(SiteIconLoads, AtMostThreeRunAndTheFourthStartsWhenOneEnds) {
    CacheHome home;
    Store store;
    auto fetcher = std::make_shared<HeldFetcher>();
    SiteIcons icons(store.settings, fetcher, Clock::system(), nullptr);
    icons.setIcons({{"have.example", SiteIcons::Icon{QImage(32, 32, QImage::Format_ARGB32), 32, "have.example"}}});
    for (const char* host : {"a.example", "b.example", "c.example", "d.example", "b.example", "have.example"})
        icons.request(host);
    ASSERT_TRUE(until([&] { return fetcher->started().size() == 3; }));
    EXPECT_EQ(icons.running(), 3);
    EXPECT_EQ(icons.queue(), QQueue<QString>({"d.example"})) << "queued once, and not the host with an icon";

    fetcher->answer("b.example", {Outcome::found, png_of(64, 64)});
    ASSERT_TRUE(until([&] { return fetcher->started().size() == 4; }));
    EXPECT_EQ(fetcher->started().last(), "d.example");
    ASSERT_TRUE(until([&] { return icons.icon("b.example").has_value(); }));
    EXPECT_EQ(icons.icon("b.example")->pixels, 64);
    EXPECT_TRUE(icons.queue().isEmpty());

    // Tried, holding an icon, or switched off: nothing more is fetched.
    icons.request("b.example");
    icons.request("a.example");
    icons.setEnabled(false);
    icons.request("e.example");
    EXPECT_TRUE(icons.queue().isEmpty());
    EXPECT_FALSE(icons.tried().contains("e.example"));
    for (const char* host : {"a.example", "c.example", "d.example"}) fetcher->answer(host, {Outcome::missing, {}});
    ASSERT_TRUE(until([&] { return icons.running() == 0; }));
    EXPECT_EQ(fetcher->started().size(), 4);
}

TEST(SiteIconLoads, ClearingWhileALoadRunsWritesAndStoresNothingAndFreesItsSlot) {
    for (const Outcome outcome : {Outcome::found, Outcome::missing}) {
        SCOPED_TRACE(outcome == Outcome::found ? "found" : "missing");
        CacheHome home;
        Store store;
        auto fetcher = std::make_shared<HeldFetcher>();
        SiteIcons icons(store.settings, fetcher, Clock::system(), nullptr);
        // A cached icon from before, so the folder exists.
        QDir().mkpath(SiteIcons::directory());
        ASSERT_TRUE(tb::app::files::write_atomic(CacheHome::stem("old.example") + ".png", png_of(32, 32)));
        for (const char* host : {"a.example", "b.example", "c.example", "d.example"}) icons.request(host);
        ASSERT_TRUE(until([&] { return fetcher->started().size() == 3; }));
        icons.setEnabled(false);
        EXPECT_FALSE(QFileInfo::exists(SiteIcons::directory())) << "the cache folder is gone";
        EXPECT_TRUE(icons.icons().isEmpty());
        EXPECT_TRUE(icons.queue().isEmpty()) << "d.example no longer waits";
        EXPECT_EQ(icons.running(), 3);
        const Fetched answer{outcome, outcome == Outcome::found ? png_of(64, 64) : QByteArray()};
        for (const char* host : {"a.example", "b.example", "c.example"}) fetcher->answer(host, answer);
        ASSERT_TRUE(until([&] { return icons.running() == 0; }));
        EXPECT_FALSE(QFileInfo::exists(SiteIcons::directory())) << "no file written afterwards";
        EXPECT_TRUE(icons.icons().isEmpty());
        // The slots are free: on again, a new host loads at once.
        icons.setEnabled(true);
        icons.request("e.example");
        ASSERT_TRUE(until([&] { return fetcher->started().contains("e.example"); }));
        fetcher->answer("e.example", {Outcome::found, png_of(48, 48)});
        ASSERT_TRUE(until([&] { return icons.icon("e.example").has_value(); }));
        EXPECT_TRUE(QFileInfo::exists(CacheHome::stem("e.example") + ".png"));
    }

    // Erasing the vault clears with icons still on: an older load stores nothing.
    CacheHome home;
    Store store;
    auto fetcher = std::make_shared<HeldFetcher>();
    SiteIcons icons(store.settings, fetcher, Clock::system(), nullptr);
    icons.request("a.example");
    ASSERT_TRUE(until([&] { return fetcher->started().size() == 1; }));
    icons.clear();
    fetcher->answer("a.example", {Outcome::found, png_of(64, 64)});
    ASSERT_TRUE(until([&] { return icons.running() == 0; }));
    EXPECT_TRUE(icons.icons().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(CacheHome::stem("a.example") + ".png"));
}

TEST(SiteIconFetch, EachUnusableAnswerCountsItsPathAsMissing) {
    Sites sites;
    const std::string first = HttpsFetcher::paths[0];
    sites.server.script("GET", "/elsewhere.png", Sites::image(png_of(32, 32)));
    struct Case {
        const char* name;
        Reply reply;
        Outcome outcome;
    };
    auto chunked = [](Reply r) {
        r.length = Reply::Length::Chunked;
        return r;
    };
    Reply lying = Sites::image(png_of(32, 32));
    lying.length = Reply::Length::Announced;
    lying.announced = 600 * 1024;
    const Case cases[] = {
        {"a 32-pixel PNG", Sites::image(png_of(32, 32)), Outcome::found},
        {"600 KiB announced", Sites::image(padded_png(600 * 1024)), Outcome::missing},
        {"600 KiB without a length", chunked(Sites::image(padded_png(600 * 1024))), Outcome::missing},
        {"600 KiB announced, a small icon sent", lying, Outcome::missing},
        {"exactly 512 KiB announced", Sites::image(padded_png(max_body)), Outcome::found},
        {"exactly 512 KiB without a length", chunked(Sites::image(padded_png(max_body))), Outcome::found},
        {"one byte more without a length", chunked(Sites::image(padded_png(max_body + 1))), Outcome::missing},
        {"sent as SVG", Sites::image(png_of(32, 32), "image/svg+xml"), Outcome::missing},
        {"an HTML page with 200", Sites::image(png_of(32, 32), "text/html; charset=utf-8"), Outcome::missing},
        {"no image at all", Sites::image("GIF89a but not really"), Outcome::missing},
        {"a 15-pixel icon", Sites::image(png_of(15, 15)), Outcome::missing},
        {"a 16-pixel icon", Sites::image(png_of(16, 16)), Outcome::found},
        {"a 200 answer without a body", Sites::image({}), Outcome::missing},
        {"a redirect to plain HTTP", Sites::redirect("http://a.example/elsewhere.png"), Outcome::missing},
        {"a redirect to nas.local", Sites::redirect("https://nas.local/elsewhere.png"), Outcome::missing},
        {"a redirect to an address", Sites::redirect("https://127.0.0.1/elsewhere.png"), Outcome::missing},
        {"a redirect to b.example", Sites::redirect("https://b.example/elsewhere.png"), Outcome::found},
        {"a relative redirect", Sites::redirect("/elsewhere.png"), Outcome::found},
        {"a redirect naming a user", Sites::redirect("https://ann:secret@b.example/elsewhere.png"), Outcome::found},
    };
    HttpsFetcher fetcher(sites.seams());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sites.server.script("GET", first, c.reply);
        // The other two paths answer 404, so the site is missing only when
        // this path counted as missing.
        const Fetched got = fetcher.fetch("a.example");
        EXPECT_EQ(got.outcome, c.outcome);
        if (c.outcome == Outcome::found) {
            EXPECT_EQ(size_of(got.png).width(), std::string(c.name).starts_with("a 16") ? 16 : 32);
        }
        if (std::string(c.name).starts_with("a redirect to b") || std::string(c.name).ends_with("user")) {
            EXPECT_EQ(sites.server.last().header("Host"), "b.example");
            EXPECT_EQ(sites.server.last().header("Authorization"), std::nullopt);
        }
    }
}

TEST(SiteIconFetch, RedirectsAreFollowedTenTimesAndEleventhIsUnreachable) {
    Sites sites;
    auto chain = [&](int redirects) {
        sites.server.script("GET", HttpsFetcher::paths[0], Sites::redirect("/r1"));
        for (int i = 1; i < redirects; ++i)
            sites.server.script("GET", "/r" + std::to_string(i), Sites::redirect("https://b.example/r" + std::to_string(i + 1)));
        sites.server.script("GET", "/r" + std::to_string(redirects), Sites::image(png_of(32, 32)));
    };
    HttpsFetcher fetcher(sites.seams());
    chain(10);
    EXPECT_EQ(fetcher.fetch("a.example").outcome, Outcome::found);
    chain(11);
    for (const char* path : HttpsFetcher::paths) sites.server.script("GET", path, Sites::redirect("/r1"));
    EXPECT_EQ(fetcher.fetch("a.example").outcome, Outcome::unreachable);

    CacheHome home;
    Store store;
    SiteIcons icons(store.settings, sites.fetcher(), Clock::system(), nullptr);
    load(icons, "a.example");
    EXPECT_FALSE(QFileInfo::exists(CacheHome::stem("a.example") + ".none"));
    EXPECT_TRUE(icons.icons().isEmpty());
}

TEST(SiteIconFetch, RequestsAskForImagesSendNoCookieAndStopAtTheFirstIcon) {
    Sites sites;
    sites.server.script("GET", HttpsFetcher::paths[0],
                        Reply{.status = 404, .body = "no", .content_type = "text/plain",
                              .headers = {{"Set-Cookie", "session=abc; Path=/; Secure"}}});
    sites.server.script("GET", HttpsFetcher::paths[1], Sites::image(png_of(40, 40)));
    HttpsFetcher fetcher(sites.seams());
    EXPECT_EQ(fetcher.fetch("a.example").outcome, Outcome::found);
    EXPECT_EQ(sites.targets(), (std::vector<std::string>{HttpsFetcher::paths[0], HttpsFetcher::paths[1]}))
        << "the third path is never asked";
    // The next site's load starts a new handle: still no cookie.
    EXPECT_EQ(fetcher.fetch("a.example").outcome, Outcome::found);
    for (const auto& request : sites.server.requests()) {
        EXPECT_EQ(request.header("Accept"), "image/png,image/x-icon,image/*;q=0.8") << request.target;
        EXPECT_EQ(request.header("Cookie"), std::nullopt) << request.target;
        EXPECT_EQ(request.header("Authorization"), std::nullopt) << request.target;
    }
}

TEST(SiteIconFetch, AnUnknownCertificateOrASilentServerLeavesNoMarkerAndNoIcon) {
    Sites sites;
    sites.server.script("GET", HttpsFetcher::paths[0], Sites::image(png_of(32, 32)));
    CacheHome home;
    {
        Store store;
        SiteIcons icons(store.settings, sites.fetcher(6s, false), Clock::system(), nullptr);
        load(icons, "a.example");
        EXPECT_TRUE(icons.icons().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(SiteIcons::directory()));
    }
    for (const char* path : HttpsFetcher::paths)
        sites.server.script("GET", path, Reply{.status = 200, .stall = Reply::Stall::Head});
    Store store;
    SiteIcons icons(store.settings, sites.fetcher(300ms), Clock::system(), nullptr);
    load(icons, "b.example");
    EXPECT_TRUE(icons.icons().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SiteIcons::directory()));
    sites.server.release();
}

TEST(SiteIconCache, ASiteWithoutIconsIsAskedAgainOnlyAfterAWeek) {
    Sites sites;  // every path answers 404
    CacheHome home;
    const QString marker = CacheHome::stem("a.example") + ".none";
    {
        Store store;
        SiteIcons icons(store.settings, sites.fetcher(), Clock::system(), nullptr);
        load(icons, "a.example");
        EXPECT_EQ(sites.server.request_count(), 3u);
        ASSERT_TRUE(QFileInfo::exists(marker));
        EXPECT_EQ(QFileInfo(marker).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(CacheHome::stem("a.example") + ".png"));
    }
    {
        // A new store, a second before the week is over.
        Store store;
        ManualClock clock(QFileInfo(marker).lastModified().toUTC());
        clock.advance(std::chrono::seconds(604'799));
        SiteIcons icons(store.settings, sites.fetcher(), clock, nullptr);
        load(icons, "a.example");
        EXPECT_EQ(sites.server.request_count(), 3u) << "nothing asked within the week";
    }
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-604'801), QFileDevice::FileModificationTime));
    file.close();
    Store store;
    sites.server.script("GET", HttpsFetcher::paths[2], Sites::image(ico_of({16, 32, 48}), "image/x-icon"));
    SiteIcons icons(store.settings, sites.fetcher(), Clock::system(), nullptr);
    load(icons, "a.example");
    EXPECT_EQ(sites.server.request_count(), 6u) << "asked again after the week";
    ASSERT_TRUE(icons.icon("a.example").has_value());
    EXPECT_EQ(icons.icon("a.example")->pixels, 48) << "the widest image of the ICO";
    EXPECT_EQ(size_of(read(CacheHome::stem("a.example") + ".png")), QSize(48, 48));
    EXPECT_FALSE(QFileInfo::exists(marker)) << "found, the marker goes";
}

TEST(SiteIconCache, IconsAreCachedAtMostAHundredAndTwentyEightPixelsAndReadBack) {
    Sites sites;
    sites.server.script("GET", HttpsFetcher::paths[0], Sites::image(png_of(512, 512)));
    CacheHome home;
    {
        Store store;
        SiteIcons icons(store.settings, sites.fetcher(), Clock::system(), nullptr);
        load(icons, "a.example");
        ASSERT_TRUE(icons.icon("a.example").has_value());
        EXPECT_EQ(icons.icon("a.example")->pixels, 128);
        EXPECT_EQ(icons.icon("a.example")->image.size(), QSize(128, 128));
    }
    const QByteArray cached = read(CacheHome::stem("a.example") + ".png");
    EXPECT_EQ(size_of(cached), QSize(128, 128));
    EXPECT_TRUE(cached.startsWith("\x89PNG"));
    // A new store reads the cache and asks nothing.
    const auto asked = sites.server.request_count();
    Store store;
    SiteIcons icons(store.settings, sites.fetcher(), Clock::system(), nullptr);
    load(icons, "a.example");
    EXPECT_EQ(sites.server.request_count(), asked);
    ASSERT_TRUE(icons.icon("a.example").has_value());

    // A very wide icon is cached at 128 x 1 and shows nothing.
    QDir().mkpath(SiteIcons::directory());
    const QByteArray wide = *normalized(*decode(png_of(2000, 20)));
    EXPECT_EQ(size_of(wide), QSize(128, 1));
    ASSERT_TRUE(tb::app::files::write_atomic(CacheHome::stem("wide.example") + ".png", wide));
    load(icons, "wide.example");
    EXPECT_FALSE(icons.icon("wide.example").has_value());
    EXPECT_TRUE(QFileInfo::exists(CacheHome::stem("wide.example") + ".png")) << "it stays cached";
}

TEST(SiteIconImages, DecodeTakesTheWidestAndNormalisedSizesAreTruncated) {
    EXPECT_EQ(decode(ico_of({16, 48, 32}))->width(), 48);
    EXPECT_EQ(decode(ico_of({32, 32}))->width(), 32);
    EXPECT_FALSE(decode(ico_of({8, 15})).has_value());
    EXPECT_FALSE(decode("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"/>").has_value());
    EXPECT_FALSE(decode(png_of(16, 15)).has_value());
    EXPECT_FALSE(decode({}).has_value());
    // WebP comes through the image-format plugins.
    QImage webp_image(40, 24, QImage::Format_RGB32);
    webp_image.fill(Qt::darkCyan);
    QByteArray webp;
    QBuffer webp_out(&webp);
    webp_out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(webp_image.save(&webp_out, "WEBP"));
    ASSERT_TRUE(decode(webp).has_value());
    EXPECT_EQ(decode(webp)->size(), QSize(40, 24));
    struct Case {
        QSize in, out;
    };
    for (const Case c : {Case{{512, 512}, {128, 128}}, Case{{300, 200}, {128, 85}}, Case{{100, 40}, {100, 40}},
                         Case{{1000, 3}, {128, 1}}, Case{{17, 700}, {3, 128}}}) {
        QImage image(c.in, QImage::Format_RGB32);
        image.fill(Qt::red);
        const auto png = normalized(image);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(size_of(*png), c.out) << c.in.width() << "x" << c.in.height();
    }
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer in;
    in.setData(*normalized(image));
    in.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&in).read().format(), QImage::Format_ARGB32) << "stored with its alpha";
}

TEST(SiteIconScreenshots, RowsWithAFetchedIconAndWithTheGenericSymbol) {
    Sites sites;
    sites.server.script("GET", HttpsFetcher::paths[0], Sites::image(png_of(180, 180, QColor(230, 80, 40))));
    CacheHome home;
    auto& icons = SiteIcons::shared();
    icons.setEnabled(true);
    icons.clear();
    icons.setFetcher(sites.fetcher());
    tb::testing::Harness h;
    const QList<tb::app::Entry> rows{
        tb::testing::entry_item("Fetched", "password", {{"username", "ann"}, {"url", "https://a.example/login"}}),
        tb::testing::entry_item("Local", "password", {{"username", "ann"}, {"url", "https://nas.local"}}),
        tb::testing::entry_item("No address", "password", {{"username", "ann"}}),
    };
    h.model->setEntries(rows);
    const QVariantMap names{{"testModel", QVariant::fromValue(h.model.get())},
                            {"rows", tb::testing::entry_variants(rows)}};
    auto& appearance = tb::app::Appearance::shared();
    for (const bool dark : {false, true}) {
        appearance.force(dark);
        tb::testing::Scene scene(tb::testing::entry_rows_qml, {420, 200}, names);
        ASSERT_TRUE(scene.window) << scene.error.toStdString();
        ASSERT_TRUE(until([&] { return icons.icon("a.example").has_value() && icons.running() == 0; }));
        scene.settle();
        EXPECT_EQ(tb::testing::shoot(*scene.window, "site_icons", dark ? "rows_dark" : "rows_light", {420, 200}), "");
    }
    appearance.force(std::nullopt);
    EXPECT_FALSE(icons.tried().contains("nas.local"));
    icons.setFetcher(std::make_shared<tb::testing::OfflineFetcher>());
    icons.clear();
}

}  // namespace site_icons_test
