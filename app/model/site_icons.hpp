// The website-icon store: the switch "siteIcons", the icons by host the
// badges show, the rules for which hosts may be asked, and the loads that
// fetch icons (at most three at a time) into a disk cache.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "shared.hpp"

class QThreadPool;

namespace tb::app {

class Clock;
class Settings;

namespace site_icons {
class Fetcher;
}

// One decoded icon; icons are equal when their hosts are.
class SiteIcon {
    Q_GADGET
    QML_VALUE_TYPE(siteIcon)
    Q_PROPERTY(QImage image MEMBER image)
    Q_PROPERTY(int pixels MEMBER pixels)
    Q_PROPERTY(QString id MEMBER id)

public:
    QImage image;
    int pixels = 0;  // the width of the cached bitmap
    QString id;      // the host

    bool operator==(const SiteIcon& other) const { return id == other.id; }
};

class SiteIcons : public QObject, public Shared<SiteIcons> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    using Icon = SiteIcon;

    static constexpr int max_loads = 3;

    // On the user's settings, fetching over HTTPS.
    explicit SiteIcons(QObject* parent);
    SiteIcons(Settings& settings, QObject* parent);
    SiteIcons(Settings& settings, std::shared_ptr<site_icons::Fetcher> fetcher, Clock& clock, QObject* parent);
    // Waits for the loads under way off the main thread.
    ~SiteIcons() override;

    // For the test program: a fetcher that reaches no network.
    void setFetcher(std::shared_ptr<site_icons::Fetcher> fetcher);

    // "siteIcons" when it holds a flag, else true.
    bool enabled() const { return enabled_; }
    // Stores the value under "siteIcons"; false also clears.
    void setEnabled(bool enabled);

    const QHash<QString, Icon>& icons() const { return icons_; }
    // The icon for exactly that host.
    std::optional<Icon> icon(const QString& host) const;
    // Signals only a different table (other hosts, or icons of other ids).
    void setIcons(QHash<QString, Icon> icons);
    // Hosts asked for in this run, whatever came of it.
    const QSet<QString>& tried() const { return tried_; }

    // Hosts waiting for a load, first in first out.
    const QQueue<QString>& queue() const { return queue_; }
    // Loads under way; never more than max_loads.
    int running() const { return running_; }

    // Asks for the host's icon once per run, while icons are on and the
    // host may be fetched.
    Q_INVOKABLE void request(const QString& host);
    // Forgets every icon, request and cached file. Loads under way still
    // free their slot but write and store nothing.
    Q_INVOKABLE void clear();

    // $XDG_CACHE_HOME/io.tambrel.Tambrel/site-icons; empty when the system
    // names no cache folder.
    static QString directory();
    // The SHA-256 of the host's UTF-8 bytes in lower-case hex.
    static QString fileName(const QString& host);

    // The lower-case host of a web address, without a final dot; none for
    // a blank text or one that is no address with a host.
    static std::optional<QString> host(const QString& address);
    // Whether icons may be fetched for the host: never for local names,
    // addresses or names with other characters.
    static bool mayFetch(const QString& host);

signals:
    void enabledChanged();
    void iconsChanged();

private:
    struct Gate;

    void pump();
    QCoro::Task<> run(QString host);
    QCoro::Task<std::optional<Icon>> load(QString host);
    quint64 generation() const;

    Settings& settings_;
    Clock& clock_;
    bool enabled_ = true;
    QHash<QString, Icon> icons_;
    QSet<QString> tried_;
    QQueue<QString> queue_;
    int running_ = 0;
    bool pumping_ = false;
    std::shared_ptr<site_icons::Fetcher> fetcher_;
    // Shared with the loads: the clear generation and the lock that keeps a
    // load's writes and clear()'s removal apart.
    std::shared_ptr<Gate> gate_;
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace tb::app
