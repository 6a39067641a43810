// The menu of one bucket: share, move to the cloud, verify, remove or
// leave, delete with its files, and the flags of the sheets, dialogs and
// alert those open. Each check and each removal runs as its own task
// through the files model. Main thread only; one per menu.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "file_records.hpp"

namespace tb::app {

class BucketMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The bucket acted on (a fileBucket).
    Q_PROPERTY(QVariant bucket READ bucketValue WRITE setBucketValue NOTIFY bucketChanged)
    // Each a map with "action", "text", "symbol" and "destructive"; a
    // divider has the action "divider". Absent items are left out.
    Q_PROPERTY(QVariantList items READ items NOTIFY bucketChanged)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY bucketChanged)
    Q_PROPERTY(QString removeMessage READ removeMessage NOTIFY bucketChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY bucketChanged)
    Q_PROPERTY(bool sharing MEMBER sharing_ NOTIFY sharingChanged)
    Q_PROPERTY(bool moving MEMBER moving_ NOTIFY movingChanged)
    Q_PROPERTY(bool confirmRemove MEMBER confirmRemove_ NOTIFY confirmRemoveChanged)
    Q_PROPERTY(bool confirmDelete MEMBER confirmDelete_ NOTIFY confirmDeleteChanged)
    // The last check's text while its alert is up, else null; anything
    // but a text clears it.
    Q_PROPERTY(QVariant verified READ verifiedValue WRITE setVerifiedValue NOTIFY verifiedChanged)

public:
    explicit BucketMenuModel(QObject* parent = nullptr);

    QVariant bucketValue() const { return QVariant::fromValue(bucket_); }
    void setBucketValue(const QVariant& value);
    void setBucket(FileBucket bucket);
    const FileBucket& bucket() const { return bucket_; }
    QVariantList items() const;
    QString removeTitle() const;
    QString removeMessage() const;
    QString deleteTitle() const;
    const std::optional<QString>& verified() const { return verified_; }
    QVariant verifiedValue() const { return verified_ ? QVariant(*verified_) : QVariant(); }
    void setVerifiedValue(const QVariant& value);

    // A menu item by its action: "share", "move", "verify", "remove",
    // "delete".
    Q_INVOKABLE void choose(const QString& action);
    // The confirmations' buttons: delete-data false or true.
    Q_INVOKABLE void startRemoval(bool deleteData);
    Q_INVOKABLE void startCheck();

    QCoro::Task<> check();
    QCoro::Task<> removal(bool deleteData);

    // The result texts by count.
    static QString verifiedText(qint64 ok, qint64 failed);

signals:
    void bucketChanged();
    void sharingChanged();
    void movingChanged();
    void confirmRemoveChanged();
    void confirmDeleteChanged();
    void verifiedChanged();
    // A removal or deletion ran, whether it worked or not.
    void removed();

private:
    void setFlag(bool& flag, void (BucketMenuModel::*signal)());
    void setVerified(std::optional<QString> text);

    FileBucket bucket_;
    bool sharing_ = false;
    bool moving_ = false;
    bool confirmRemove_ = false;
    bool confirmDelete_ = false;
    std::optional<QString> verified_;
};

}  // namespace tb::app
