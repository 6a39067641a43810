// The files model: buckets, their listed files and whether the buckets were
// listed. A stand-in until the files model lands: the bucket and file
// records are the core's objects, and listing only records the call.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

#include "call_log.hpp"
#include "shared.hpp"

namespace tb::app {

class FilesModel : public QObject, public Shared<FilesModel> {
    Q_OBJECT
    Q_PROPERTY(QJsonArray buckets READ buckets NOTIFY bucketsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    using Files = QHash<QString, QJsonArray>;

    explicit FilesModel(QObject* parent) : QObject(parent) {}

    const QJsonArray& buckets() const { return buckets_; }
    const Files& files() const { return files_; }
    bool loaded() const { return loaded_; }
    void setBuckets(QJsonArray buckets);
    void setFiles(Files files);
    void setLoaded(bool loaded);

    QCoro::Task<> loadBuckets() {
        CallLog::shared().add(QStringLiteral("FilesModel.loadBuckets"));
        co_return;
    }
    // The first bucket with that "id".
    std::optional<QJsonObject> bucket(const QString& id) const;

signals:
    void bucketsChanged();
    void filesChanged();
    void loadedChanged();

private:
    QJsonArray buckets_;
    Files files_;
    bool loaded_ = false;
};

// Decoded thumbnails by file. A stand-in: clearing only records the call.
class Thumbnails : public QObject, public Shared<Thumbnails> {
    Q_OBJECT

public:
    explicit Thumbnails(QObject* parent) : QObject(parent) {}
    void clear() { CallLog::shared().add(QStringLiteral("Thumbnails.clear")); }
};

}  // namespace tb::app
