// The player page's state: the "tambrel-media" address of a film or a
// sound once its length is known, or failed. The handle that keeps the
// address registered lives as long as the page shows the file. Main
// thread only; one per page.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "file_records.hpp"
#include "tasks.hpp"

namespace tb::app {

namespace media {
class Handle;
}

class PlayerPage : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlayerPageModel)
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY fileChanged)
    Q_PROPERTY(tb::app::VaultFile file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Empty until playing, and again after leave.
    Q_PROPERTY(QUrl source READ source NOTIFY stateChanged)

public:
    enum class State { Preparing, Playing, Failed };
    Q_ENUM(State)

    explicit PlayerPage(QObject* parent = nullptr);
    ~PlayerPage() override;

    void classBegin() override { building_ = true; }
    void componentComplete() override;

    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    const VaultFile& file() const { return file_; }
    void setFile(const VaultFile& file);
    State state() const { return state_; }
    QUrl source() const;

    // Kinds written exactly "video" or "audio" are played; every other
    // kind goes to the decrypted page.
    static bool played(const QString& kind);
    // The player bar's times: "0:05", "1:02:05"; 0:00 below zero.
    static QString time(qint64 ms);
    // The page leaves: the address and its registration go.
    Q_INVOKABLE void leave();

signals:
    void fileChanged();
    void stateChanged();

private:
    void restart();
    QCoro::Task<> prepare(CancelToken token, QString bucket, VaultFile file);

    QString bucket_;
    VaultFile file_;
    State state_ = State::Preparing;
    QUrl url_;
    std::shared_ptr<media::Handle> handle_;
    KeyedTask task_;
    bool building_ = false;
};

// PlayerPage's kind rule and times for QML, as the singleton Playback.
class Playback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Playback(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static bool played(const QString& kind) { return PlayerPage::played(kind); }
    Q_INVOKABLE static QString time(qint64 ms) { return PlayerPage::time(ms); }
};

}  // namespace tb::app
