// Recently Deleted: the list's rows over the model's trash with its load
// and Empty, and a deleted item's page with restore, the rename prompt
// after a name clash, and delete for good. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_error.hpp"
#include "item_kind.hpp"
#include "records.hpp"

namespace tb::app {

class AppModel;

namespace trash {

// The calendar date of a stored UTC time: its first 10 characters.
QString date(const QString& stamp);
// Whether a failed restore failed on a live item of the same name.
bool nameClash(const AppError& error);

}  // namespace trash

class TrashListModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // Each a map with "id", "name", "kind" and "line".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    explicit TrashListModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    QVariantList rows() const;
    QString subtitle() const;
    bool empty() const;

    // A row's second line: the place, " · deleted " and the date.
    static QString line(const QString& place, const QString& date);

    // The list came on screen: the model reads the trash again.
    Q_INVOKABLE void load();
    // "Delete All": the whole trash, for good.
    Q_INVOKABLE void purgeAll();

signals:
    void modelChanged();
    void rowsChanged();

private:
    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
};

class TrashDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // A Trashed, or undefined for none.
    Q_PROPERTY(QVariant item READ itemValue WRITE setItemValue NOTIFY itemChanged)
    Q_PROPERTY(bool present READ present NOTIFY itemChanged)
    Q_PROPERTY(QString name READ name NOTIFY itemChanged)
    Q_PROPERTY(tb::app::ItemKind kind READ kind NOTIFY itemChanged)
    // "Deleted login".
    Q_PROPERTY(QString heading READ heading NOTIFY itemChanged)
    Q_PROPERTY(QString place READ place NOTIFY placeChanged)
    Q_PROPERTY(QString deleted READ deleted NOTIFY itemChanged)
    Q_PROPERTY(QString purged READ purged NOTIFY itemChanged)
    Q_PROPERTY(QString purgeTitle READ purgeTitle NOTIFY itemChanged)
    Q_PROPERTY(QString renameMessage READ renameMessage NOTIFY placeChanged)
    Q_PROPERTY(bool confirmPurge READ confirmPurge WRITE setConfirmPurge NOTIFY confirmPurgeChanged)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY renamingChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    // A restore runs.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit TrashDetailModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const std::optional<Trashed>& item() const { return item_; }
    QVariant itemValue() const;
    void setItemValue(const QVariant& item);
    bool present() const { return item_.has_value(); }
    QString name() const;
    ItemKind kind() const;
    QString heading() const;
    QString place() const;
    QString deleted() const;
    QString purged() const;
    QString purgeTitle() const;
    QString renameMessage() const;
    bool confirmPurge() const { return confirmPurge_; }
    void setConfirmPurge(bool on);
    bool renaming() const { return renaming_; }
    void setRenaming(bool on);
    const QString& newName() const { return newName_; }
    void setNewName(const QString& name);
    bool busy() const { return busy_; }

    // "Restore": under the item's own name; a name clash opens the rename
    // prompt, any other failure becomes the model's error.
    Q_INVOKABLE void restore();
    // The prompt's "Restore": under newName as typed; the prompt closes.
    Q_INVOKABLE void restoreAs();
    // The purge dialog's "Delete".
    Q_INVOKABLE void purge();

    QCoro::Task<> restore(Trashed item, std::optional<QString> as);

signals:
    void modelChanged();
    void itemChanged();
    void placeChanged();
    void confirmPurgeChanged();
    void renamingChanged();
    void newNameChanged();
    void busyChanged();

private:
    void setBusy(bool on);

    QPointer<AppModel> model_;
    QMetaObject::Connection vaults_;
    std::optional<Trashed> item_;
    bool confirmPurge_ = false;
    bool renaming_ = false;
    QString newName_;
    bool busy_ = false;
};

}  // namespace tb::app
