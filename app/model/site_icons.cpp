/*
 * Loads website icons by host and keeps them in memory and in a disk cache. request() filters and
 * queues a host, pump() starts loads, and run() awaits load(), which does the file and network
 * work on the pool, then puts the icon into the table. clear() raises a generation number in the
 * shared gate; a load compares it with the number it began with before writing files and again
 * before storing its icon. The table, queue and counters have no lock, so they must stay on the
 * object's own thread.
 */
#include "site_icons.hpp"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <mutex>

#include "app_id.hpp"
#include "clock.hpp"
#include "files.hpp"
#include "setting_switches.hpp"
#include "settings.hpp"
#include "site_icon_fetch.hpp"

namespace tb::app {

// Held by shared_ptr, so a pool task that captured it keeps both fields alive by itself. The
// number is read and raised only with the lock held.
struct SiteIcons::Gate {
    std::mutex lock;
    quint64 generation = 0;
};

namespace {

const QString setting = QStringLiteral("siteIcons");

// A ".none" marker holds off fetching for a week from its last write.
constexpr qint64 marker_seconds = 604'800;

// Off the main thread: the cached PNG, else a fetch unless a fresh marker
// says the site has none. A load of an older generation writes nothing.
QByteArray cached_or_fetched(site_icons::Fetcher& fetcher, std::mutex& lock, const quint64& current, quint64 generation,
                             const QString& folder, const QString& stem, const QString& host, const QDateTime& now) {
    const QString png_path = stem + QLatin1String(".png"), marker_path = stem + QLatin1String(".none");
    // Read without the lock and without an age check: an icon once cached is used until clear()
    // removes the folder.
    if (QFile png(png_path); png.open(QIODevice::ReadOnly)) return png.readAll();
    // A marker written 604,799 seconds ago still ends the load here; at 604,800 the site is asked
    // again.
    if (const QFileInfo marker(marker_path); marker.exists() && marker.lastModified().secsTo(now) < marker_seconds)
        return {};
    site_icons::Fetched fetched = fetcher.fetch(host);
    // No marker is written for an unreachable site, so the next run of the program can ask again
    // at once.
    if (fetched.outcome == site_icons::Outcome::unreachable) return {};
    // Taken only after the fetch, so clear() need not wait for the network. The comparison and the
    // writes share one hold: either clear() came first and nothing is written, or it comes later
    // and removes what was.
    std::lock_guard guard(lock);
    if (current != generation) return {};
    QDir().mkpath(folder);
    if (fetched.outcome == site_icons::Outcome::missing) {
        files::write_atomic(marker_path, {});
        return {};
    }
    files::write_atomic(png_path, fetched.png);
    // An expired marker from an earlier miss can still lie beside the new PNG.
    QFile::remove(marker_path);
    return fetched.png;
}

// True for an empty label as well, so the caller splits with empty parts skipped.
bool all_digits(QStringView label) {
    return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

SiteIcons::SiteIcons(QObject* parent) : SiteIcons(Settings::shared(), parent) {}

SiteIcons::SiteIcons(Settings& settings, QObject* parent)
    : SiteIcons(settings, std::make_shared<site_icons::HttpsFetcher>(), Clock::system(), parent) {}

SiteIcons::SiteIcons(Settings& settings, std::shared_ptr<site_icons::Fetcher> fetcher, Clock& clock, QObject* parent)
    : QObject(parent),
      settings_(settings),
      clock_(clock),
      enabled_(setting_flag(settings, setting, true)),
      fetcher_(std::move(fetcher)),
      gate_(std::make_shared<Gate>()),
      pool_(std::make_unique<QThreadPool>()) {
    // A fetch blocks its thread, so the pool gets as many threads as pump() allows loads.
    pool_->setMaxThreadCount(max_loads);
    pool_->setThreadPriority(QThread::LowPriority);
}

SiteIcons::~SiteIcons() { pool_->waitForDone(); }

// Loads already handed to the pool keep the fetcher they captured.
void SiteIcons::setFetcher(std::shared_ptr<site_icons::Fetcher> fetcher) { fetcher_ = std::move(fetcher); }

void SiteIcons::setEnabled(bool enabled) {
    settings_.set(setting, enabled);
    // Runs before the early return, so storing false again empties the cache again even when icons
    // were already off.
    if (!enabled) clear();
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    emit enabledChanged();
}

std::optional<SiteIcons::Icon> SiteIcons::icon(const QString& host) const {
    const auto found = icons_.constFind(host);
    if (found == icons_.constEnd()) return std::nullopt;
    return *found;
}

// Icons compare by id alone, so a table with the same hosts and ids but new bitmaps is dropped and
// the old bitmaps stay.
void SiteIcons::setIcons(QHash<QString, Icon> icons) {
    if (icons_ == icons) return;
    icons_ = std::move(icons);
    emit iconsChanged();
}

void SiteIcons::request(const QString& host) {
    if (!enabled_ || icons_.contains(host)) return;
    if (tried_.contains(host) || !mayFetch(host)) return;
    // Marked before the outcome is known, so a failed host is not tried again until clear(). A
    // host that mayFetch() refuses is never marked.
    tried_.insert(host);
    queue_.enqueue(host);
    pump();
}

void SiteIcons::pump() {
    // A load that ends at once calls pump() again; this loop goes on instead.
    if (pumping_) return;
    pumping_ = true;
    while (running_ < max_loads && !queue_.isEmpty()) {
        const QString host = queue_.dequeue();
        // Counted before the call, because run() may finish and count down before it returns.
        ++running_;
        run(host);
    }
    pumping_ = false;
}

QCoro::Task<> SiteIcons::run(QString host) {
    QPointer<SiteIcons> self(this);
    const quint64 started = generation();
    std::optional<Icon> icon = co_await load(host);
    if (!self) co_return;
    // Comes before the generation check, so a load overtaken by clear() still gives up its place.
    // If it began at 4 and clear() made it 5, only the icon is dropped.
    --running_;
    if (icon && enabled_ && generation() == started) {
        // Works on a copy, since setIcons() has to compare against the old table to decide whether
        // to signal.
        auto icons = icons_;
        icons.insert(host, std::move(*icon));
        setIcons(std::move(icons));
    }
    pump();
}

QCoro::Task<std::optional<SiteIcons::Icon>> SiteIcons::load(QString host) {
    const QString folder = directory();
    // Without a cache folder nothing is fetched either.
    if (folder.isEmpty()) co_return std::nullopt;
    const QString stem = folder + QLatin1Char('/') + fileName(host);
    // Named: g++ 12 destroys temporaries of a co_await twice.
    QFuture<QByteArray> loading =
        QtConcurrent::run(pool_.get(), [fetcher = fetcher_, gate = gate_, generation = generation(), folder, stem, host,
                                        now = clock_.wall()] {
            // The captured number dates from before the task waited in the pool; the gate's own is
            // passed by reference and read later, under the lock.
            return cached_or_fetched(*fetcher, gate->lock, gate->generation, generation, folder, stem, host, now);
        });
    const QByteArray bytes = co_await loading;
    // From here on only locals are used, because the object may be gone when the coroutine
    // resumes.
    auto image = site_icons::decode(bytes);
    if (!image) co_return std::nullopt;
    const int pixels = image->width();
    co_return Icon{std::move(*image), pixels, host};
}

quint64 SiteIcons::generation() const {
    std::lock_guard guard(gate_->lock);
    return gate_->generation;
}

void SiteIcons::clear() {
    // Stays outside the lock: a slot that ends up in generation() would otherwise lock the same
    // mutex twice. running_ is left alone, as loads under way count themselves down.
    setIcons({});
    tried_.clear();
    queue_.clear();
    std::lock_guard guard(gate_->lock);
    ++gate_->generation;
    if (const QString folder = directory(); !folder.isEmpty()) QDir(folder).removeRecursively();
}

QString SiteIcons::directory() {
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty()) return {};
    return caches + QLatin1Char('/') + QLatin1String(app_id) + QLatin1String("/site-icons");
}

// Gives 64 characters from 0-9 and a-f for any host, so the host's own text never becomes part of
// a path.
QString SiteIcons::fileName(const QString& host) {
    return QString::fromLatin1(QCryptographicHash::hash(host.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> SiteIcons::host(const QString& address) {
    QString text = address.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Lets a bare "Example.org/login" parse with a host; the result is "example.org".
    if (!text.contains(QLatin1String("://"))) text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty()) return std::nullopt;
    return host;
}

bool SiteIcons::mayFetch(const QString& host) {
    const QString name = host.toLower();
    // A single label such as "printer" is refused.
    if (!name.contains(QLatin1Char('.'))) return false;
    if (name.contains(QLatin1Char(':')) || name.contains(QLatin1Char('%'))) return false;
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost"))) return false;
    // The leading dot makes whole labels match: "nas.lan" is refused, "nas.plan" is not.
    for (const char* local : {".local", ".internal", ".lan", ".home.arpa", ".intranet", ".corp"})
        if (name.endsWith(QLatin1String(local))) return false;
    const auto labels = QStringView(name).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!labels.isEmpty() && all_digits(labels.last())) return false;
    // Goes by code points, so a letter stored as a surrogate pair is tested as one character.
    for (const char32_t c : name.toUcs4())
        if (!QChar::isLetter(c) && !QChar::isDigit(c) && c != U'-' && c != U'.') return false;
    return true;
}

}  // namespace tb::app
