// A bucket's Recently Deleted page: the trash as the files model last gave
// it, restore, delete for good and empty, each followed by a reload, and
// the two confirmations. The page loads when it appears and again for
// another bucket. Main thread only; one per page.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "file_records.hpp"
#include "tasks.hpp"

namespace tb::app {

class FileTrashViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The id of the bucket whose trash is shown.
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY bucketChanged)
    // The page is on screen.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(State state READ state NOTIFY trashChanged)
    Q_PROPERTY(qint64 days READ days NOTIFY daysChanged)
    // Each a map with "file" (the VaultFile), "id", "name" and "line".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY daysChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY daysChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY trashChanged)
    Q_PROPERTY(bool canEmpty READ canEmpty NOTIFY trashChanged)
    Q_PROPERTY(bool confirmEmpty READ confirmEmpty WRITE setConfirmEmpty NOTIFY confirmEmptyChanged)
    // The file waiting for "Delete Forever", or undefined (Qt defines
    // `forever` as a macro).
    Q_PROPERTY(QVariant foreverFile READ foreverValue WRITE setForeverValue NOTIFY foreverChanged)
    Q_PROPERTY(QString foreverTitle READ foreverTitle NOTIFY foreverChanged)

public:
    // Decided by the trash alone: absent, empty, or holding files.
    enum class State { Loading, Empty, Listing };
    Q_ENUM(State)

    explicit FileTrashViewModel(QObject* parent = nullptr);

    // Made from QML, the first load waits until every property is set.
    void classBegin() override { complete_ = false; }
    void componentComplete() override;

    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    const std::optional<QList<VaultFile>>& trash() const { return trash_; }
    State state() const;
    qint64 days() const { return days_; }
    QVariantList rows() const;
    QString footer() const;
    QString placeholder() const;
    QString emptyMessage() const;
    bool canEmpty() const { return state() == State::Listing; }
    bool confirmEmpty() const { return confirmEmpty_; }
    void setConfirmEmpty(bool on);
    const std::optional<VaultFile>& foreverFile() const { return forever_; }
    QVariant foreverValue() const;
    void setForeverValue(const QVariant& file);
    QString foreverTitle() const;

    // A row's second line: "1.5 MB · 12 day(s) left".
    static QString line(qint64 size, qint64 daysLeft);

    // The row button and the menu's "Restore".
    Q_INVOKABLE void restore(const tb::app::VaultFile& file);
    // The dialogs' "Delete Forever" (the file in foreverFile) and "Delete All".
    Q_INVOKABLE void deleteForever();
    Q_INVOKABLE void emptyTrash();

    // A failed load leaves rows and period as they were, or gives a page
    // that had none an empty trash.
    QCoro::Task<> load();
    QCoro::Task<> restore(QList<VaultFile> files);

signals:
    void bucketChanged();
    void shownChanged();
    void trashChanged();
    void daysChanged();
    void rowsChanged();
    void confirmEmptyChanged();
    void foreverChanged();

private:
    void appear();
    QCoro::Task<> loadFor(QString bucket, CancelToken cancel);
    // The given files for good, or the whole trash when none are given.
    QCoro::Task<> deleteAndReload(std::optional<QStringList> ids, QString bucket);

    bool complete_ = true;
    QString bucket_;
    bool shown_ = false;
    std::optional<QList<VaultFile>> trash_;
    qint64 days_ = 30;
    bool confirmEmpty_ = false;
    std::optional<VaultFile> forever_;
    KeyedTask task_;
};

}  // namespace tb::app
